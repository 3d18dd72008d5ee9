// Fetching the server's list and comparing it with the local one, over real HTTP and FTP.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/inet/CInternetSession.h"
#include "platform/sys/FileOps.h"
#include "tests/fixtures/FtpTestServer.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/updater/engine/EngineFixture.h"
#include "updater/engine/ListCheck.h"
#include "updater/engine/LocalList.h"
#include "tools/publish/ListPublisher.h"

namespace {

// Adds nothing to EngineTest: each test gets its temporary program folder, the local HTTP server
// and MakeEngine.
class EngineList : public EngineTest
{
};

// With no local list on disk, every record of the server's list differs, so the counts cover the
// whole release.
TEST_F(EngineList, PublishedListIsFetchedAndEverythingIsNewWithoutALocalList)
{
    TempFolder release;
    release.Write("QorWebClient", std::string(1000, 'c'));
    release.Write("res/Skin.png", std::string(3000, 's'));
    release.Write("res/sub dir/a b.txt", "text");
    ListPublisher publisher;
    // The prefix goes only into each record's target path; the names stay as the release has them,
    // with "\\" between folders.
    publisher.SetTargetPrefix("ZQ_Temp\\");
    ASSERT_TRUE(publisher.Publish(release.Path(), release.PathOf("filelist_000.txt"))) << publisher.Error();
    http.AddFile("filelist_000.txt", ReadText(release.PathOf("filelist_000.txt")));

    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine->DownLoadFileList());
    // 1000 bytes + 3000 bytes + 4 bytes of "text" = 4004.
    EXPECT_EQ(engine->GetSizeTotal(), 4004u);
    // The three files plus the list itself, which the count always includes in these tests.
    EXPECT_EQ(engine->GetNeedDownFileNum(), 4);
    // The fetched list is kept for the run, byte for byte; so is the configuration.
    EXPECT_EQ(ReadText(PathOf("direvadir.html")), ReadText(release.PathOf("filelist_000.txt")));
    std::vector<CFileDesc> remote;
    ASSERT_TRUE(ListFile::Read(PathOf("direvadir.html"), remote));
    // An empty LocalList matches nothing, so Differing returns every remote record in list order.
    const std::vector<CFileDesc> need = ListCheck::Differing(remote, LocalList());
    EXPECT_EQ(Names(need), (std::vector<std::string>{"QorWebClient", "res\\Skin.png", "res\\sub dir\\a b.txt"}));
    EXPECT_EQ(std::string(need[1].m_szTargetPath), "ZQ_Temp\\res\\Skin.png");
    EXPECT_TRUE(FileOps::Exists(PathOf("direvadir.ini")));
    // Before the run the current file is the list itself, with its bytes received.
    tagDownStatusInfo cur = engine->GetCurDownFileInfo();
    EXPECT_EQ(std::string(cur.szFileName), http.Url("/filelist_000.txt"));
    EXPECT_EQ(cur.nFileSize, 0);
    // A 4-byte count followed by three raw records, as ListBytes lays them out.
    EXPECT_EQ(cur.nDownSize, static_cast<int32_t>(4 + 3 * sizeof(CFileDesc)));
    EXPECT_EQ(engine->GetDownSize(), 0u); // the list's bytes are not progress
    auto requests = http.Requests();
    ASSERT_FALSE(requests.empty());
    // The last request the server logged carries this fixed string as its second element.
    EXPECT_EQ(requests.back().second, "TarvenPlatformDireVadir");
}

// Names and stamps match ignoring case and sizes must be equal; a record only the local list has
// is not part of the result.
TEST_F(EngineList, ComparesByNameStampAndSize)
{
    WriteLocalList({Record("Same.txt", "ABC", 5), Record("case.txt", "abc", 5), Record("stamp.txt", "abc", 5),
                    Record("size.txt", "abc", 5), Record("local-only.txt", "x", 1)});
    const std::string localBytes = ReadText(PathOf("direvadir.list"));
    const std::vector<CFileDesc> remote = {Record("same.TXT", "abc", 5),  // name and stamp differ only in case
                                           Record("case.txt", "ABC", 5),  // stamp differs only in case
                                           Record("stamp.txt", "abd", 5), // stamp differs
                                           Record("size.txt", "abc", 6),  // size differs
                                           Record("new.txt", "n", 7)};
    http.AddFile("filelist_000.txt", ListBytes(remote));
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine->DownLoadFileList());
    // Only the differing records count: 5 (stamp.txt) + 6 (size.txt) + 7 (new.txt) = 18.
    EXPECT_EQ(engine->GetSizeTotal(), 18u);
    EXPECT_EQ(engine->GetNeedDownFileNum(), 4);
    EXPECT_EQ(ReadText(PathOf("direvadir.list")), localBytes); // the local list is not touched by the comparison

    // A fresh LocalList read from the untouched file, so Differing is checked against the same
    // records the engine compared.
    LocalList local;
    ASSERT_TRUE(local.Load(PathOf("direvadir.list")));
    EXPECT_EQ(Names(ListCheck::Differing(remote, local)), (std::vector<std::string>{"stamp.txt", "size.txt", "new.txt"}));
}

TEST_F(EngineList, DuplicateNamesAreKeptButCountedOnce)
{
    const std::vector<CFileDesc> remote = {Record("dup", "a", 5), Record("other", "b", 1), Record("DUP", "c", 7)};
    http.AddFile("filelist_000.txt", ListBytes(remote));
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine->DownLoadFileList());
    // With no local list all three records differ, the two case variants of one name included.
    EXPECT_EQ(ListCheck::Differing(remote, LocalList()).size(), 3u);
    // Sizes are summed over every record: 5 + 1 + 7 = 13.
    EXPECT_EQ(engine->GetSizeTotal(), 13u);
    EXPECT_EQ(engine->GetNeedDownFileNum(), 4); // map keys are exact: "dup", "DUP", "other", the list
}

TEST_F(EngineList, TheLocalListRecordsWhatIsInstalled)
{
    // Replace, Append and Find act on the loaded records; nothing reaches disk until Write.
    WriteLocalList({Record("a.txt", "old", 1), Record("b.txt", "b", 2)});
    LocalList local;
    ASSERT_TRUE(local.Load(PathOf("direvadir.list")));

    // An installed file replaces the record of its name in place, whatever its case.
    EXPECT_TRUE(local.Replace(Record("A.TXT", "new", 3)));
    EXPECT_FALSE(local.Replace(Record("c.txt", "c", 4))); // no record: the caller appends it
    // Append does not merge names, so "c.txt" and "C.txt" both stay.
    local.Append({Record("c.txt", "c", 4), Record("C.txt", "second", 5)});
    EXPECT_EQ(Names(local.Records()), (std::vector<std::string>{"A.TXT", "b.txt", "c.txt", "C.txt"}));
    EXPECT_STREQ(local.Find("a.txt")->m_szStamp, "new");
    EXPECT_STREQ(local.Find("C.TXT")->m_szStamp, "c"); // the first of a name is found

    // Write then Load round-trips names, order and sizes.
    ASSERT_TRUE(local.Write(PathOf("direvadir.list")));
    LocalList reread;
    ASSERT_TRUE(reread.Load(PathOf("direvadir.list")));
    EXPECT_EQ(Names(reread.Records()), Names(local.Records()));
    EXPECT_EQ(reread.Find("b.txt")->m_nFileSize, 2);

    // A list that cannot be read leaves no records.
    WriteText(PathOf("direvadir.list"), "");
    // The reread list held four records; the failed Load clears them, so Find then returns
    // nullptr.
    EXPECT_FALSE(reread.Load(PathOf("direvadir.list")));
    EXPECT_TRUE(reread.Records().empty());
    EXPECT_EQ(reread.Find("b.txt"), nullptr);
}

TEST_F(EngineList, SizesWrapAroundAndZeroSizedChangesAreUpdates)
{
    // Sizes are signed 32-bit fields; the engine adds them as unsigned 32-bit values.
    http.AddFile("filelist_000.txt", ListBytes({Record("a", "a", INT32_MIN), Record("b", "b", INT32_MIN + 1)}));
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine->DownLoadFileList());
    EXPECT_EQ(engine->GetSizeTotal(), 1u); // 0x80000000 + 0x80000001 wraps to 1

    // A change to an empty file has nothing to fetch in bytes, but is a change.
    http.AddFile("filelist_000.txt", ListBytes({Record("empty", "e", 0)}));
    EnginePtr second = MakeEngine();
    // A zero-byte change still makes the check return true.
    EXPECT_TRUE(second->DownLoadFileList());
    EXPECT_EQ(second->GetSizeTotal(), 0u);
    // The emptied file plus the list.
    EXPECT_EQ(second->GetNeedDownFileNum(), 2);
    tagDownLoadStatus status;
    second->GetDownLoadStatus(&status);
    // Until BeginDown is called the status keeps the list-reading kind.
    EXPECT_EQ(status.nStatus, CMyDireVadir::kReadingLists);
    EXPECT_TRUE(FileOps::Exists(PathOf("direvadir.ini"))); // kept for the run, as for any update
    EXPECT_TRUE(FileOps::Exists(PathOf("direvadir.html")));
}

// Read takes the 4-byte count at the start as the number of records; the cases show what it
// accepts.
TEST_F(EngineList, ReadsListFilesByTheirCount)
{
    // 1024 records named f0 to f1023, the largest count the cases show being read.
    std::vector<CFileDesc> full(1024);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = Record(std::string("f").append(std::to_string(i)), "s", 1);
    // result says whether Read must succeed; records is the expected count and is checked only
    // when it does.
    struct Case
    {
        const char* what;
        std::string bytes;
        int result;
        size_t records;
    } cases[] = {
        {"count 0", ListBytesWithCount({}, 0), 0, 0},
        {"negative count", ListBytesWithCount({Record("a", "s", 1)}, -1), 0, 0},
        {"shorter than a count", std::string("\x01\x00", 2), 0, 0},
        {"count 1, one record", ListBytes({Record("a", "s", 1)}), 1, 1},
        {"count 3, one record: the rest zero", ListBytesWithCount({Record("a", "s", 1)}, 3), 1, 3},
        {"count 1024 is read in full", ListBytes(full), 1, 1024},
        {"count 1025", ListBytesWithCount(full, 1025), 0, 0},
    };
    for (const Case& c : cases) {
        WriteText(PathOf("t.list"), c.bytes);
        std::vector<CFileDesc> records;
        // Read's bool is compared with the flag; on failure the records are not looked at.
        EXPECT_EQ(ListFile::Read(PathOf("t.list"), records), c.result != 0) << c.what;
        if (c.result) {
            EXPECT_EQ(records.size(), c.records) << c.what;
        }
        // The last record read must be intact, so all 1024 were taken from the file.
        if (c.records == 1024) {
            EXPECT_STREQ(records[1023].m_szFileName, "f1023") << c.what;
        }
        // With count 3 and one record in the bytes, the third record is all zero, so its name is
        // empty.
        if (c.records == 3) {
            EXPECT_EQ(records[2].m_szFileName[0], '\0') << c.what;
        }
    }
    std::vector<CFileDesc> records;
    // A missing file and an empty path both fail.
    EXPECT_FALSE(ListFile::Read(PathOf("missing.list"), records));
    EXPECT_FALSE(ListFile::Read("", records));
}

// A field with no terminator keeps all but its last byte: the field here is filled with 'n' and
// 259 of them come back.
TEST_F(EngineList, AFieldWithoutNulIsReadAsItsFirst259Bytes)
{
    CFileDesc r = Record("x", "s", 1);
    std::memset(r.m_szFileName, 'n', sizeof r.m_szFileName);
    WriteText(PathOf("t.list"), ListBytes({r}));
    std::vector<CFileDesc> records;
    ASSERT_TRUE(ListFile::Read(PathOf("t.list"), records));
    EXPECT_EQ(std::string(records[0].m_szFileName), std::string(259, 'n'));
}

// Each way of not getting the list must fail the check with error 2 and leave the folder as it
// was.
TEST_F(EngineList, AListThatCannotBeHadIsAFailureNotUpToDate)
{
    WriteLocalList({Record("a", "s", 1)});
    const std::string localBefore = ReadText(PathOf("direvadir.list"));
    struct Case
    {
        const char* what;
        std::string url;
        std::string listBytes; // served as filelist_000.txt unless empty
        int status;            // fault status for the list
    } cases[] = {
        {"404", http.Url(""), "", 0},
        {"500", http.Url(""), ListBytes({Record("b", "s", 1)}), 500},
        {"garbage", http.Url(""), std::string(3000, '\xff'), 0},
        {"unreachable", "http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()), "", 0},
    };
    for (const Case& c : cases) {
        // Faults are cleared each pass; the served file is not, so the garbage case replaces the
        // list the 500 case served.
        http.ClearFaults();
        if (!c.listBytes.empty())
            http.AddFile("filelist_000.txt", c.listBytes);
        if (c.status) {
            HttpTestServer::Fault fault;
            fault.status = c.status;
            http.SetFault("/filelist_000.txt", fault);
        }
        // The unreachable case uses its own URL with a port nothing listens on.
        EnginePtr engine = MakeEngine(c.url);
        EXPECT_FALSE(engine->DownLoadFileList()) << c.what;
        tagDownLoadStatus status;
        engine->GetDownLoadStatus(&status);
        EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed) << c.what;
        EXPECT_STREQ(status.szStatusText, "下载失败，错误号：2") << c.what;
        EXPECT_EQ(ReadText(PathOf("direvadir.list")), localBefore) << c.what;
        // On failure neither the fetched list copy nor the configuration is kept, unlike a check
        // that finds an update.
        EXPECT_FALSE(FileOps::Exists(PathOf("direvadir.html"))) << c.what;
        EXPECT_FALSE(FileOps::Exists(PathOf("direvadir.ini"))) << c.what;
    }
}

TEST_F(EngineList, AListFetchedEarlierNeverStandsInForThisRunsList)
{
    // A cancelled run left its list; this run's fetch answers 200 with an empty body.
    WriteText(PathOf("direvadir.html"), ListBytes({Record("a", "s", 1)}));
    // An empty body has fewer than the 4 bytes of a count, so it cannot be read as a list.
    http.AddFile("filelist_000.txt", "");
    EnginePtr engine = MakeEngine();
    // The leftover direvadir.html must not be read in place of the failed fetch.
    EXPECT_FALSE(engine->DownLoadFileList());
    tagDownLoadStatus status;
    engine->GetDownLoadStatus(&status);
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
    EXPECT_STREQ(status.szStatusText, "下载失败，错误号：2");
}

TEST_F(EngineList, AStalledServerIsGivenUpAfterTheTimeOut)
{
    // Session time-outs are process-wide defaults; this test shortens them and sets them back at
    // its end.
    CInternetSession::SetDefaultTimeouts(5, 1);
    WriteLocalList({Record("a", "s", 1)});
    const std::string localBefore = ReadText(PathOf("direvadir.list"));
    std::vector<CFileDesc> records;
    // 200 records, each at least 260 bytes of name field alone, make a list well over 20000 bytes,
    // so a stall after 20000 bytes falls mid-list.
    for (int i = 0; i < 200; ++i)
        records.push_back(Record("file" + std::to_string(i), "s", 1));
    const std::string list = ListBytes(records);
    http.AddFile("filelist_000.txt", list);
    FtpTestServer ftp;
    ftp.AddFile("filelist_000.txt", list);
    ftp.SetFault("filelist_000.txt", FtpTestServer::Fault{20000, -1});

    HttpTestServer::Fault silent, stalled;
    silent.headersDelay = 30;
    stalled.stallAfter = 20000;
    struct Case
    {
        const char* what;
        HttpTestServer::Fault fault;
        bool overFtp;
    } cases[] = {{"no answer", silent, false}, {"stalled mid-list", stalled, false}, {"stalled over FTP", {}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        http.SetFault("/filelist_000.txt", c.fault);
        EnginePtr engine = c.overFtp ? EnginePtr(CMyDireVadir::CreateInstance(
                                           "direvadir.ini", true, ftp.Address().c_str(), "direvadir.list",
                                           "filelist_000.txt", "direvadir.html", "", FtpTestServer::kUser,
                                           FtpTestServer::kPassword))
                                     : MakeEngine();
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(engine->DownLoadFileList());
        // With the shortened time-outs each case must give up within 2.5 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        // The usual failure of a list that cannot be had.
        tagDownLoadStatus status;
        engine->GetDownLoadStatus(&status);
        EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
        EXPECT_STREQ(status.szStatusText, "下载失败，错误号：2");
        EXPECT_EQ(ReadText(PathOf("direvadir.list")), localBefore);
    }
    // Restores the defaults so later tests get the usual time-outs.
    CInternetSession::SetDefaultTimeouts(60, 15);
}

TEST_F(EngineList, FetchesTheListOverFtp)
{
    FtpTestServer ftp;
    ftp.AddFile("filelist_000.txt", ListBytes({Record("a.txt", "s", 10), Record("dir\\b.txt", "t", 20)}));
    // The second argument true selects FTP, with the server's address as the site and its user and
    // password.
    EnginePtr engine(CMyDireVadir::CreateInstance("direvadir.ini", true, ftp.Address().c_str(), "direvadir.list",
                                                  "filelist_000.txt", "direvadir.html", "", FtpTestServer::kUser,
                                                  FtpTestServer::kPassword));
    ASSERT_TRUE(engine->DownLoadFileList());
    // 10 + 20 = 30 bytes; three counted entries: the two files and the list.
    EXPECT_EQ(engine->GetSizeTotal(), 30u);
    EXPECT_EQ(engine->GetNeedDownFileNum(), 3);
    // The count plus the two records, the list's bytes as received over FTP.
    EXPECT_EQ(engine->GetCurDownFileInfo().nDownSize, static_cast<int32_t>(4 + 2 * sizeof(CFileDesc)));

    EnginePtr wrong(CMyDireVadir::CreateInstance("direvadir.ini", true, ftp.Address().c_str(), "direvadir.list",
                                                 "filelist_000.txt", "direvadir.html", "", FtpTestServer::kUser,
                                                 "wrong-secret"));
    testing::internal::CaptureStdout();
    // Standard output is captured so the message can be checked for its prefix and for the
    // password.
    EXPECT_FALSE(wrong->DownLoadFileList());
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind at position 0 only matches a prefix: the output must begin with this text.
    EXPECT_EQ(out.rfind("ERROR!  ", 0), 0u) << out;
    EXPECT_EQ(out.find("wrong-secret"), std::string::npos) << out;
    tagDownLoadStatus status;
    wrong->GetDownLoadStatus(&status);
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
}

} // namespace
