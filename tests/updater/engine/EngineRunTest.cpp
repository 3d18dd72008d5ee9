// Whole download runs against the local servers: fetching, retries, installing, the local
// list afterwards, and what faults and stops leave behind.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <map>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/inet/CInternetSession.h"
#include "platform/sys/FileOps.h"
#include "tests/fixtures/FtpTestServer.h"
#include "tests/fixtures/RunTool.h"
#include "tests/fixtures/TransferHelpers.h"
#include "updater/transport/CPackTable.h"
#include "updater/transport/LibInterface.h"
#include "tests/updater/engine/EngineFixture.h"
#include "updater/engine/EngineLog.h"

namespace fs = std::filesystem;

namespace {

class EngineRun : public EngineTest
{
protected:
    // Read's result is ignored; callers compare only the records it leaves.
    std::vector<CFileDesc> LocalListOnDisk()
    {
        std::vector<CFileDesc> records;
        ListFile::Read(PathOf("direvadir.list"), records);
        return records;
    }
    // True as soon as one regular file lies anywhere under downLoadFile; a missing folder sets ec
    // and gives false, and empty folders do not count.
    bool DownloadFolderHoldsFiles()
    {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(PathOf("downLoadFile"), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file())
                return true;
        return false;
    }
};

TEST_F(EngineRun, ThreeFilesAreFetchedAndInstalled)
{
    // Every target gets the "ZQ_Temp\\" prefix; the old skin already sits at its target and has a
    // record, kept.txt only a record.
    auto records = ServeFiles({{"QorWebClient", std::string(5000, 'c')},
                               {"res\\Skin.png", std::string(7000, 's')},
                               {"res\\deep\\er\\x.txt", "x"}},
                              "ZQ_Temp\\");
    WriteText(PathOf("ZQ_Temp/res/Skin.png"), "old skin");
    WriteLocalList({Record("res\\Skin.png", "old", 8, "ZQ_Temp\\res\\Skin.png"), Record("kept.txt", "k", 1)});

    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine->DownLoadFileList());
    ASSERT_EQ(engine->BeginDown(), 1);
    tagDownLoadStatus status = WaitForEnd(engine.get());
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFinished);
    EXPECT_EQ(status.nPercent, 100);
    EXPECT_STREQ(status.szStatusText, "下载成功");
    // Three files plus the list.
    EXPECT_EQ(engine->GetDownedFileNum(), 4);
    EXPECT_EQ(engine->GetNeedDownFileNum(), 4);
    // 5000 + 7000 + 1 = 12001; the list's bytes are not counted.
    EXPECT_EQ(engine->GetDownSize(), 12001u);

    EXPECT_EQ(ReadText(PathOf("ZQ_Temp/QorWebClient")), std::string(5000, 'c'));
    EXPECT_EQ(ReadText(PathOf("ZQ_Temp/res/Skin.png")), std::string(7000, 's'));
    EXPECT_EQ(ReadText(PathOf("ZQ_Temp/res/deep/er/x.txt")), "x"); // every missing level made
    // After a finished run no fetched copy is left, and the run's configuration and list copy are
    // removed.
    EXPECT_FALSE(DownloadFolderHoldsFiles());
    EXPECT_FALSE(FileOps::Exists(PathOf("direvadir.ini")));
    EXPECT_FALSE(FileOps::Exists(PathOf("direvadir.html")));

    // The old records, each replaced by the fetched one, then the new ones.
    auto local = LocalListOnDisk();
    ASSERT_EQ(Names(local), (std::vector<std::string>{"res\\Skin.png", "kept.txt", "QorWebClient", "res\\deep\\er\\x.txt"}));
    // The replaced record carries the new size, 7000 instead of 8.
    EXPECT_EQ(local[0].m_nFileSize, 7000);

    // Nothing differs any more.
    EnginePtr again = MakeEngine();
    // A second check finds nothing that differs and returns false.
    EXPECT_FALSE(again->DownLoadFileList());
}

TEST_F(EngineRun, AFileThatFailsTwiceIsFetchedOnTheThirdAttempt)
{
    ServeFiles({{"a.bin", std::string(3000, 'a')}});
    HttpTestServer::Fault fault;
    // The first two requests fail, so the file is fetched on the third.
    fault.failFirst = 2;
    http.SetFault("/a.bin", fault);
    EnginePtr engine = MakeEngine();
    EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);
    EXPECT_EQ(http.RequestCount("/a.bin"), 3);
    EXPECT_EQ(ReadText(PathOf("a.bin")), std::string(3000, 'a'));
}

// Each fault makes bad.bin fail after ten requests while good.bin is still installed.
TEST_F(EngineRun, FaultsFailTheFileAfterTenAttemptsAndLeaveNothingTorn)
{
    struct Case
    {
        const char* what;
        HttpTestServer::Fault fault;
        int attempts;
    };
    HttpTestServer::Fault error500, cut, shortBody;
    error500.status = 500;
    cut.cutAfter = 1000;
    cut.ignoreRanges = true; // every attempt starts over
    shortBody.contentLength = 100; // the server sends fewer bytes than the list says
    for (const Case& c : {Case{"500", error500, 10}, Case{"cut mid-body", cut, 10}, Case{"wrong size", shortBody, 10}}) {
        SCOPED_TRACE(c.what);
        // Reset each case so one case's installed files and list do not carry into the next.
        WriteText(PathOf("bad.bin"), "old content");
        WriteLocalList({Record("bad.bin", "old", 11)});
        http.ClearFaults();
        ServeFiles({{"bad.bin", std::string(5000, 'b')}, {"good.bin", "good"}});
        // Request counts add up across cases, so attempts are counted from this baseline.
        int before = http.RequestCount("/bad.bin");
        http.SetFault("/bad.bin", c.fault);

        EnginePtr engine = MakeEngine();
        tagDownLoadStatus status = CheckAndRun(engine.get());
        EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
        EXPECT_STREQ(status.szStatusText, "下载失败，错误号：1");
        EXPECT_EQ(http.RequestCount("/bad.bin") - before, c.attempts);
        // A failed file is never replaced by part of a download.
        EXPECT_EQ(ReadText(PathOf("bad.bin")), "old content");
        EXPECT_EQ(ReadText(PathOf("good.bin")), "good");
        // The list is rewritten: the failed file keeps its old record, the good one is new.
        auto local = LocalListOnDisk();
        ASSERT_EQ(Names(local), (std::vector<std::string>{"bad.bin", "good.bin"}));
        EXPECT_STREQ(local[0].m_szStamp, "old");
        EXPECT_FALSE(DownloadFolderHoldsFiles());
    }
}

// Every attempt is cut after 1000 bytes and the next resumes where it stopped: 5000 / 1000 gives
// five attempts.
TEST_F(EngineRun, AFileCutEveryFewBytesIsResumedAndInstalled)
{
    const std::string content = Pattern(5000);
    FtpTestServer ftp;
    ftp.AddFile("a.bin", content);
    ftp.AddFile("filelist_000.txt", ListBytes({Record("a.bin", "new", 5000)}));
    FtpTestServer::Fault ftpCut;
    ftpCut.cutAfter = 1000;
    ftp.SetFault("a.bin", ftpCut);
    // The HTTP server serves the same content and its own list.
    ServeFiles({{"a.bin", content}});
    HttpTestServer::Fault httpCut;
    httpCut.cutAfter = 1000;
    http.SetFault("/a.bin", httpCut);
    // The old file and record are reset each pass so both transports start from the same state.
    for (bool overFtp : {false, true}) {
        SCOPED_TRACE(overFtp ? "FTP" : "HTTP");
        WriteText(PathOf("a.bin"), "old content");
        WriteLocalList({Record("a.bin", "old", 11)});
        EnginePtr engine = overFtp ? EnginePtr(CMyDireVadir::CreateInstance(
                                         "direvadir.ini", true, ftp.Address().c_str(), "direvadir.list",
                                         "filelist_000.txt", "direvadir.html", "", FtpTestServer::kUser,
                                         FtpTestServer::kPassword))
                                   : MakeEngine();
        EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);
        EXPECT_EQ(ReadText(PathOf("a.bin")), content);
        // GetDownSize counts received bytes; with resuming it equals the file size, not five
        // partial attempts.
        EXPECT_EQ(engine->GetDownSize(), content.size()); // five attempts, no byte twice
        EXPECT_FALSE(DownloadFolderHoldsFiles());
    }
    // Only the HTTP server's requests are counted here: 5000 / 1000 = 5.
    EXPECT_EQ(http.RequestCount("/a.bin"), 5);
}

// Records whose name or target climbs out of the program folder, is absolute, or lies under a
// regular file are not installed, and the run fails.
TEST_F(EngineRun, UnsafePathsAndUnplaceableFilesCountAsFailed)
{
    WriteText(PathOf("blocker"), "a file where a folder should be");
    http.AddFile("evil.txt", "e");
    http.AddFile("ok.txt", "ok");
    http.AddFile("x.txt", "x");
    // The two records named x.txt differ in target; only the one under "blocker" reaches the
    // folder-making step checked in the log.
    http.AddFile("filelist_000.txt",
                 ListBytes({Record("..\\..\\evil.txt", "s", 1), Record("evil.txt", "s", 1, "..\\..\\evil.txt"),
                            Record("x.txt", "s", 1, "/tmp/qor-evil.txt"), Record("x.txt", "t", 1, "blocker\\x.txt"),
                            Record("ok.txt", "s", 2)}));
    EnginePtr engine = MakeEngine();
    tagDownLoadStatus status{};
    const std::string log = DiagnosticsOf([&] { status = CheckAndRun(engine.get()); });
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
    // The log says why: a file is where the folder should be.
    EXPECT_NE(log.find(std::string("blocker\\x.txt") + EngineLog::kNotInPlace + PathOf("blocker") + ": File exists"),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadText(PathOf("ok.txt")), "ok");
    // Two levels above the program folder, where "..\\..\\evil.txt" would land.
    EXPECT_FALSE(FileOps::Exists(fs::path(Folder()).parent_path().parent_path().string() + "/evil.txt"));
    EXPECT_FALSE(FileOps::Exists("/tmp/qor-evil.txt"));
    EXPECT_EQ(ReadText(PathOf("blocker")), "a file where a folder should be");
    // Only the installed file is recorded; the failed records are not written.
    EXPECT_EQ(Names(LocalListOnDisk()), (std::vector<std::string>{"ok.txt"}));
}

TEST_F(EngineRun, EmptyFilesAreInstalledAsEmptyFiles)
{
    http.AddFile("empty.txt", "");
    http.AddFile("b.txt", "b");
    http.AddFile("filelist_000.txt", ListBytes({Record("empty.txt", "e", 0), Record("b.txt", "b", 1)}));
    EnginePtr engine = MakeEngine();
    EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);
    // A zero-byte download is still created as a regular file.
    EXPECT_TRUE(FileOps::IsRegularFile(PathOf("empty.txt")));
    EXPECT_EQ(ReadText(PathOf("empty.txt")), "");
}

// A release whose only change empties a file is an update like any other: no bytes to
// fetch, but a file to install and a record to keep.
TEST_F(EngineRun, AReleaseThatOnlyEmptiesAFileIsInstalled)
{
    WriteText(PathOf("notes.txt"), "eleven byte");
    // The installed file has 11 bytes; the release lists it with size 0 and a new stamp.
    WriteLocalList({Record("notes.txt", "full", 11)});
    http.AddFile("notes.txt", "");
    http.AddFile("filelist_000.txt", ListBytes({Record("notes.txt", "emptied", 0)}));
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine->DownLoadFileList());
    EXPECT_EQ(engine->GetSizeTotal(), 0u);
    // The emptied file plus the list, though no bytes are to be fetched.
    EXPECT_EQ(engine->GetNeedDownFileNum(), 2);
    ASSERT_EQ(engine->BeginDown(), 1);
    EXPECT_EQ(WaitForEnd(engine.get()).nStatus, CMyDireVadir::kFinished);
    EXPECT_TRUE(FileOps::IsRegularFile(PathOf("notes.txt")));
    EXPECT_EQ(ReadText(PathOf("notes.txt")), "");
    auto local = LocalListOnDisk();
    ASSERT_EQ(Names(local), (std::vector<std::string>{"notes.txt"}));
    EXPECT_STREQ(local[0].m_szStamp, "emptied");
    EXPECT_EQ(local[0].m_nFileSize, 0);
    EXPECT_FALSE(MakeEngine()->DownLoadFileList()); // installed: nothing differs any more
}

TEST_F(EngineRun, EndThreadStopsASlowTransferPromptly)
{
    // At this rate the 400000-byte file is still in transfer after the 500 ms wait, so EndThread
    // interrupts it.
    ServeFiles({{"slow.bin", std::string(400000, 's')}});
    HttpTestServer::Fault slow;
    slow.rate = 20000;
    http.SetFault("/slow.bin", slow);
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine->DownLoadFileList());
    engine->BeginDown();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto start = std::chrono::steady_clock::now();
    engine->EndThread();
    // EndThread must return within 2 s though the transfer was still going.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    tagDownLoadStatus status;
    engine->GetDownLoadStatus(&status);
    // A stopped run keeps the downloading kind; it does not become finished or failed.
    EXPECT_EQ(status.nStatus, CMyDireVadir::kDownloading);
    EXPECT_FALSE(FileOps::Exists(PathOf("slow.bin")));
    // Nothing is installed and no local list is written.
    EXPECT_FALSE(FileOps::Exists(PathOf("direvadir.list")));
    EXPECT_TRUE(FileOps::Exists(PathOf("direvadir.html"))); // left as it was
    EXPECT_TRUE(FileOps::Exists(PathOf("direvadir.ini")));
    // Some bytes of the slow file had arrived before the stop.
    EXPECT_GT(engine->GetCurDownFileInfo().nDownSize, 0);
}

TEST_F(EngineRun, TheEndOfARunIsAnnouncedOnceItsFinalKindIsSetButNotForAStoppedRun)
{
    // Atomics because the callback writes on the download thread while the test thread reads.
    struct Seen
    {
        std::atomic<int> calls{0};
        std::atomic<int32_t> kind{-1};
    };
    auto watch = [](CMyDireVadir* engine, Seen& seen) {
        // The callback reads the status itself, so the kind it sees shows the final kind was set
        // before the call.
        engine->SetRunEndedCallback([engine, &seen] {
            tagDownLoadStatus status{};
            engine->GetDownLoadStatus(&status);
            seen.kind = status.nStatus;
            ++seen.calls;
        });
    };

    ServeFiles({{"a.txt", "a"}, {"b.txt", "b"}});
    Seen finished;
    EnginePtr engine = MakeEngine();
    watch(engine.get(), finished);
    EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);
    // Releasing the engine waits for the download thread, so the callback has returned before the
    // counts are read.
    engine.reset(); // joins the thread
    EXPECT_EQ(finished.calls, 1);
    EXPECT_EQ(finished.kind, CMyDireVadir::kFinished);

    ServeFiles({{"slow.bin", std::string(400000, 's')}});
    HttpTestServer::Fault slow;
    slow.rate = 20000;
    http.SetFault("/slow.bin", slow);
    Seen stopped;
    engine = MakeEngine();
    watch(engine.get(), stopped);
    ASSERT_TRUE(engine->DownLoadFileList());
    engine->BeginDown();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The run is stopped mid-transfer, and the callback must not fire.
    engine->EndThread();
    EXPECT_EQ(stopped.calls, 0);
}

#ifndef NDEBUG
// The run-ended callback runs on the download thread: stopping the engine from there, which
// would join that thread from itself, ends the program at the call in debug builds.
TEST_F(EngineRun, StoppingTheEngineFromItsOwnDownloadThreadEndsTheProgram)
{
    // The threadsafe style runs the dying code in a freshly started process, as the engine starts
    // threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ServeFiles({{"a.txt", "a"}});
    EXPECT_DEATH(
        {
            EnginePtr engine = MakeEngine();
            engine->SetRunEndedCallback([e = engine.get()] { e->EndThread(); });
            CheckAndRun(engine.get());
        },
        "CMyDireVadir.cpp:[0-9]+: EndThread called on the wrong thread");
}
#endif

TEST_F(EngineRun, ANameListedTwiceIsInstalledAtBothTargets)
{
    // Fetched copies wait to be installed in batches; the second fetch of a name must not
    // take the place of the first copy before that is installed.
    http.AddFile("a.txt", "new a");
    // a.txt is listed twice with different targets and b.txt between them, so both copies of a.txt
    // wait together for installing.
    http.AddFile("filelist_000.txt", ListBytes({Record("a.txt", "s1", 5, "one\\a.txt"),
                                                Record("b.txt", "s2", 5, "b.txt"),
                                                Record("a.txt", "s3", 5, "two\\a.txt")}));
    http.AddFile("b.txt", "new b");
    EnginePtr engine = MakeEngine();
    EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);
    EXPECT_EQ(ReadText(PathOf("one/a.txt")), "new a");
    EXPECT_EQ(ReadText(PathOf("two/a.txt")), "new a");
    EXPECT_EQ(ReadText(PathOf("b.txt")), "new b");
    EXPECT_FALSE(DownloadFolderHoldsFiles());
}

TEST_F(EngineRun, FetchesOverFtpWithProgressOverOneConnectionPerStep)
{
    // The argument sets the server's throttle.
    FtpTestServer ftp(50000); // the server's throttle holds the big file's end back for some 2 s
    const std::string big(150000, 'g');
    std::vector<CFileDesc> records{Record("a.txt", "a", 3), Record("dir\\b c.txt", "b", 4),
                                   Record("big.bin", "g", static_cast<int32_t>(big.size()))};
    ftp.AddFile("a.txt", "aaa");
    ftp.AddFile("dir/b c.txt", "bbbb");
    ftp.AddFile("big.bin", big);
    ftp.AddFile("filelist_000.txt", ListBytes(records));
    EnginePtr engine(CMyDireVadir::CreateInstance("direvadir.ini", true, ftp.Address().c_str(), "direvadir.list",
                                                  "filelist_000.txt", "direvadir.html", "", FtpTestServer::kUser,
                                                  FtpTestServer::kPassword));
    ASSERT_TRUE(engine->DownLoadFileList());
    // Fetching the list takes one login.
    EXPECT_EQ(ftp.LoginCount(), 1);
    ASSERT_EQ(engine->BeginDown(), 1);
    // The dialog sees the big file's bytes come in: its own count and the run's.
    bool sawProgress = false;
    // Polls up to 500 times, 10 ms apart, for a moment when big.bin is partway and the run's
    // percentage lies strictly between 0 and 100.
    for (int i = 0; i < 500 && !sawProgress; ++i) {
        tagDownStatusInfo cur = engine->GetCurDownFileInfo();
        tagDownLoadStatus status;
        engine->GetDownLoadStatus(&status);
        sawProgress = std::string(cur.szFileName) == "big.bin" && cur.nDownSize > 0 &&
                      cur.nDownSize < static_cast<int32_t>(big.size()) && status.nPercent > 0 && status.nPercent < 100;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(WaitForEnd(engine.get()).nStatus, CMyDireVadir::kFinished);
    // 3 + 4 + 150000 bytes; the list is not counted.
    EXPECT_EQ(engine->GetDownSize(), 3u + 4u + big.size());
    // Three files plus the list.
    EXPECT_EQ(engine->GetDownedFileNum(), 4);
    EXPECT_EQ(ftp.LoginCount(), 2); // one for the list, one for the run
    EXPECT_EQ(ReadText(PathOf("a.txt")), "aaa");
    EXPECT_EQ(ReadText(PathOf("dir/b c.txt")), "bbbb");
    EXPECT_EQ(ReadText(PathOf("big.bin")), big);
    // The local list follows the order of the server's list.
    EXPECT_EQ(Names(LocalListOnDisk()), (std::vector<std::string>{"a.txt", "dir\\b c.txt", "big.bin"}));
}

// Names with blanks, "%", "#", "?", bytes outside ASCII and reserved URL characters must be
// fetched over both transports and installed under their own names.
TEST_F(EngineRun, NamesOfEveryKindReachTheServerAsWritten)
{
    // List names as a release may hold them; "\\" separates folders.
    const std::vector<std::string> names{"with blank.txt", "100%.txt", "a#b.txt", "what?.txt",
                                         "\xe6\x96\x87\xe4\xbb\xb6.txt", "dir\\sub dir\\x#1%2?.txt",
                                         "sub!$&'()+,;=@.txt"};
    std::map<std::string, std::string> files;
    // Each content names its file, so a mix-up between two files shows.
    for (const std::string& name : names)
        files[name] = "content of " + name;
    FtpTestServer ftp;
    // ServeFiles turns "\\" into "/" for the HTTP server; the FTP server gets the same paths here.
    std::vector<CFileDesc> records = ServeFiles(files);
    for (const auto& [name, content] : files) {
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        ftp.AddFile(path, content);
    }
    ftp.AddFile("filelist_000.txt", ListBytes(records));
    for (bool overFtp : {false, true}) {
        SCOPED_TRACE(overFtp ? "FTP" : "HTTP");
        // Without a local list every record differs again, so the second pass fetches everything
        // even where files remain.
        fs::remove_all(PathOf("dir"));
        fs::remove(PathOf("direvadir.list"));
        EnginePtr engine = overFtp ? EnginePtr(CMyDireVadir::CreateInstance(
                                         "direvadir.ini", true, ftp.Address().c_str(), "direvadir.list",
                                         "filelist_000.txt", "direvadir.html", "", FtpTestServer::kUser,
                                         FtpTestServer::kPassword))
                                   : MakeEngine();
        EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);
        for (const auto& [name, content] : files) {
            std::string path = name;
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_EQ(ReadText(PathOf(path)), content) << name;
        }
    }
}

TEST_F(EngineRun, ProgramsAnUpdateAddsAreExecutableAndReplacedFilesKeepTheirMode)
{
    // Written as two literals because "\x7fELF" would take E and F, both hex digits, into the
    // escape.
    const std::string elf = std::string("\x7f" "ELF") + std::string(60, '\2');
    const std::string script = "#!/bin/sh\necho hi\n";
    WriteText(PathOf("old-tool"), "old");
    fs::permissions(PathOf("old-tool"), fs::perms(0644));
    // Three new files and one that replaces old-tool, whose content is now a program.
    ServeFiles({{"new-tool", elf}, {"bin\\run.sh", script}, {"notes.txt", "#not a program"}, {"old-tool", elf}});
    EnginePtr engine = MakeEngine();
    EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);
    // Checks the file is regular before its permission bits are read.
    auto mode = [&](const char* relative) {
        EXPECT_TRUE(FileOps::IsRegularFile(PathOf(relative))) << relative;
        return static_cast<unsigned>(fs::status(PathOf(relative)).permissions());
    };
    // All three execute bits are set.
    EXPECT_EQ(mode("new-tool") & 0111, 0111u);
    EXPECT_EQ(mode("bin/run.sh") & 0111, 0111u);
    EXPECT_EQ(mode("notes.txt") & 0111, 0u);
    EXPECT_EQ(mode("old-tool") & 0777, 0644u); // replaced: its old mode stands
    EXPECT_EQ(ReadText(PathOf("old-tool")), elf);
}

// The engine object is reused; a failure or a stop of one check must not carry into the next.
TEST_F(EngineRun, EachCheckStartsANewRun)
{
    ServeFiles({{"a.txt", "aaa"}});
    HttpTestServer::Fault missing;
    missing.status = 404;
    http.SetFault("/a.txt", missing);
    EnginePtr engine = MakeEngine();
    tagDownLoadStatus status = CheckAndRun(engine.get());
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);

    // The failure of the first run does not fail the second.
    http.ClearFaults();
    EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);
    EXPECT_EQ(ReadText(PathOf("a.txt")), "aaa");

    // Nor does a stop.
    ServeFiles({{"a.txt", "bbbb"}});
    // The list is fetched but the run is stopped before BeginDown.
    ASSERT_TRUE(engine->DownLoadFileList());
    engine->EndThread();
    status = CheckAndRun(engine.get());
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFinished);
    EXPECT_STREQ(status.szStatusText, "下载成功");
    EXPECT_EQ(ReadText(PathOf("a.txt")), "bbbb");
}

TEST_F(EngineRun, ARunLeavesTheDownloadFolderAsItFoundIt)
{
    // Writing blocker/x.txt and renaming blocker makes x.txt a folder, so the file x.txt cannot be
    // placed.
    WriteText(PathOf("blocker/x.txt"), "a folder where the file should go"); // x.txt cannot be placed
    fs::rename(PathOf("blocker"), PathOf("x.txt"));
    std::vector<CFileDesc> records = ServeFiles({{"deep\\er\\ok.txt", "ok"}, {"x.txt", "x"}});
    // Records with names of binary junk, as a garbage list has them, each under folders.
    for (int i = 0; i < 20; ++i) {
        // Each junk name is distinct through its index and lies under two folder levels.
        std::string junk = "\x01\xfe" + std::to_string(i) + "\\\x7f" + std::to_string(i) + "\\f";
        records.push_back(Record(junk, "j", 3));
    }
    http.AddFile("filelist_000.txt", ListBytes(records));

    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "download folder there before" : "no download folder before");
        // Reset each pass: no download folder, no earlier install, no local list, so every record
        // differs.
        fs::remove_all(PathOf("downLoadFile"));
        fs::remove_all(PathOf("deep"));
        fs::remove_all(PathOf("direvadir.list"));
        // In the second pass the download folder is there before the run, holding an empty folder.
        if (existed)
            fs::create_directories(PathOf("downLoadFile/kept-empty"));
        EnginePtr engine = MakeEngine();
        EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFailed);
        EXPECT_EQ(ReadText(PathOf("deep/er/ok.txt")), "ok");
        std::vector<std::string> left;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(PathOf("downLoadFile"), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            left.push_back(fs::relative(it->path(), PathOf("downLoadFile")).string());
        // Only what was there before is left: any folders the run made for its downloads are gone.
        EXPECT_EQ(left, existed ? std::vector<std::string>{"kept-empty"} : std::vector<std::string>{});
        // The download folder itself exists afterwards only if it existed before.
        EXPECT_EQ(FileOps::Exists(PathOf("downLoadFile")), existed);
    }
}

TEST_F(EngineRun, CutOrStalledTransfersAreFailedAttemptsAndTheRunEnds)
{
    // Shortens the process-wide time-outs so stalled attempts end quickly; set back at the end of
    // the test.
    CInternetSession::SetDefaultTimeouts(5, 1);
    // Each failed run keeps the old content of its file and the old stamp in the first record.
    auto expectFailedRun = [this](CMyDireVadir* engine, const char* file) {
        tagDownLoadStatus status = CheckAndRun(engine);
        EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
        EXPECT_STREQ(status.szStatusText, "下载失败，错误号：1");
        EXPECT_EQ(ReadText(PathOf(file)), "old content");
        EXPECT_STREQ(LocalListOnDisk().at(0).m_szStamp, "old");
    };

    // FTP: the server closes the data connection mid-file.
    FtpTestServer ftp;
    WriteText(PathOf("a.bin"), "old content");
    WriteLocalList({Record("a.bin", "old", 11)});
    ftp.AddFile("a.bin", std::string(5000, 'a'));
    ftp.AddFile("filelist_000.txt", ListBytes({Record("a.bin", "new", 5000)}));
    FtpTestServer::Fault cut;
    cut.cutAfter = 1000;
    cut.noRest = true; // every attempt starts over
    ftp.SetFault("a.bin", cut);
    EnginePtr overFtp(CMyDireVadir::CreateInstance("direvadir.ini", true, ftp.Address().c_str(), "direvadir.list",
                                                   "filelist_000.txt", "direvadir.html", "", FtpTestServer::kUser,
                                                   FtpTestServer::kPassword));
    // Every attempt over FTP is cut and starts over, so the file fails after its attempts.
    expectFailedRun(overFtp.get(), "a.bin");

    // HTTP: the server stops sending mid-file; every attempt gives up after the time-out.
    WriteText(PathOf("b.bin"), "old content");
    WriteLocalList({Record("b.bin", "old", 11)});
    ServeFiles({{"b.bin", std::string(5000, 'b')}});
    HttpTestServer::Fault stall;
    stall.stallAfter = 1000;
    stall.ignoreRanges = true; // every attempt starts over
    http.SetFault("/b.bin", stall);
    auto start = std::chrono::steady_clock::now();
    expectFailedRun(MakeEngine().get(), "b.bin");
    // Ten attempts, each ended by the time-out.
    EXPECT_EQ(http.RequestCount("/b.bin"), 10);
    // Ten attempts bounded by the shortened time-out end in under 15 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    // Restores the defaults for later tests.
    CInternetSession::SetDefaultTimeouts(60, 15);
}

TEST_F(EngineRun, DelDirRemovesATreeAndLeavesWhatItCannot)
{
    WriteText(PathOf("tree/a/b/c.txt"), "c");
    WriteText(PathOf("tree/d.txt"), "d");
    fs::create_symlink(Folder() + "/outside", PathOf("tree/link"));
    WriteText(PathOf("outside/keep.txt"), "keep");
    // The trailing "/" is accepted, and the link inside the tree points to a folder outside it.
    CMyDireVadir::DelDir(PathOf("tree/"));
    EXPECT_FALSE(FileOps::Exists(PathOf("tree")));
    EXPECT_EQ(ReadText(PathOf("outside/keep.txt")), "keep"); // a link is removed, not followed
    // A missing folder: the test only needs the call to return.
    CMyDireVadir::DelDir(PathOf("no-such-folder"));
}

// Runs with files that go into password-protected packs.
class EnginePackRun : public EngineRun
{
protected:
    // Each pack test gets the shipped pack table, copied into the program folder, loaded for
    // looking up pack passwords.
    void SetUp() override
    {
        EngineRun::SetUp();
        fs::copy_file(std::string(QOR_PROGRAM_DIR) + "/" + CPackTable::kFileName, PathOf(CPackTable::kFileName));
        ASSERT_TRUE(table.Load(PathOf(CPackTable::kFileName)));
    }

    // Makes a pack at relative holding the entries, in order.
    void MakePack(const std::string& relative, const char* packName,
                  const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // Makes the folders the pack lies in, as OpenZip is given a path under them.
        fs::create_directories(fs::path(PathOf(relative)).parent_path());
        // The password is the one the table holds for packName.
        CPackRecord* pack = OpenZip(PathOf(relative).c_str(), table.FindPassword(packName));
        ASSERT_NE(pack, nullptr);
        for (const auto& [name, data] : entries)
            AddZipFile(pack, name.c_str(), data.data(), static_cast<uint32_t>(data.size()));
        // CloseZip is told whether the rebuild succeeded; the assertion comes after it so the pack
        // is closed either way.
        bool rebuilt = RebuildZip(pack);
        CloseZip(pack, rebuilt);
        ASSERT_TRUE(rebuilt);
    }

    // Entry names as unzip lists them, one per line in archive order; empty when unzip fails.
    std::vector<std::string> EntryNames(const std::string& relative)
    {
        std::string out;
        std::vector<std::string> names;
        if (RunTool({"unzip", "-Z1", PathOf(relative)}, Folder(), &out) != 0)
            return names;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            names.push_back(line);
        return names;
    }

    // The entry's bytes, read with the pack's password, or a marker text when unzip fails.
    std::string EntryData(const std::string& relative, const char* packName, const std::string& entry)
    {
        std::string out;
        int rc = RunTool({"unzip", "-p", "-P", table.FindPassword(packName), PathOf(relative), entry}, Folder(), &out);
        return rc == 0 ? out : "<unzip failed>";
    }

    CPackTable table;
};

TEST_F(EnginePackRun, NewEntriesReplaceOldOnesAndNewPacksAreCreated)
{
    // The old pack holds entries A and B, in that order.
    MakePack("data/ui.paq", "ui.paq", {{"A", "old A"}, {"B", "old B"}});
    http.AddFile("new_a", "new a");
    http.AddFile("c.bin", "ccc");
    http.AddFile("snd/click.wav", "click");
    http.AddFile("plain.txt", "plain");
    http.AddFile("odd.bin", "odd");
    // Entries a and dir/c go into data/ui.paq, click.wav into a new pack in a new folder, and
    // odd.bin names "UI.paq".
    http.AddFile("filelist_000.txt",
                 ListBytes({PackedRecord("new_a", "s", 5, "ui.paq", "data\\ui.paq", "a"),
                            Record("plain.txt", "p", 5),
                            PackedRecord("c.bin", "s", 3, "ui.paq", "data\\ui.paq", "dir/c"),
                            PackedRecord("snd\\click.wav", "s", 5, "sound.paq", "media\\new\\sound.paq", "click.wav"),
                            PackedRecord("odd.bin", "s", 3, "UI.paq", "data\\ui.paq", "odd")}));
    EnginePtr engine = MakeEngine();
    EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);

    // Entry "a" replaces "A" by name ignoring case; kept entries come first, then the new ones in
    // list order.
    EXPECT_EQ(EntryNames("data/ui.paq"), (std::vector<std::string>{"B", "a", "dir/c"}));
    EXPECT_EQ(EntryData("data/ui.paq", "ui.paq", "a"), "new a");
    EXPECT_EQ(EntryData("data/ui.paq", "ui.paq", "B"), "old B");
    // A pack not there before is created with its folders.
    EXPECT_EQ(EntryNames("media/new/sound.paq"), (std::vector<std::string>{"click.wav"}));
    EXPECT_EQ(EntryData("media/new/sound.paq", "sound.paq", "click.wav"), "click");
    EXPECT_EQ(ReadText(PathOf("plain.txt")), "plain");
    // A pack name the table does not know (names are case-sensitive) leaves the file where
    // it was fetched; packed files that went into packs are gone from the download folder.
    EXPECT_EQ(ReadText(PathOf("downLoadFile/odd.bin")), "odd");
    EXPECT_FALSE(FileOps::Exists(PathOf("downLoadFile/new_a")));
    // All five records are written, odd.bin included, though it stays in the download folder.
    EXPECT_EQ(LocalListOnDisk().size(), 5u);
}

TEST_F(EnginePackRun, AFailedRunLeavesThePackByteForByte)
{
    MakePack("ui.paq", "ui.paq", {{"A", "old A"}});
    const std::string before = ReadText(PathOf("ui.paq"));
    http.AddFile("a", "new a");
    // missing.txt is listed but not served, so the run fails.
    http.AddFile("filelist_000.txt",
                 ListBytes({PackedRecord("a", "s", 5, "ui.paq", "ui.paq", "A"), Record("missing.txt", "m", 4)}));
    EnginePtr engine = MakeEngine();
    tagDownLoadStatus status = CheckAndRun(engine.get());
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
    EXPECT_STREQ(status.szStatusText, "下载失败，错误号：1");
    // The pack receives nothing, even though its own file was fetched.
    EXPECT_EQ(ReadText(PathOf("ui.paq")), before);
    // No file named after the pack with "zip" appended is left behind.
    EXPECT_FALSE(FileOps::Exists(PathOf("ui.paqzip")));
}

TEST_F(EnginePackRun, ADamagedPackIsKeptAndItsFilesAreNotInstalled)
{
    MakePack("ui.paq", "ui.paq", {{"A", "old A"}, {"B", "old B"}});
    const std::string good = ReadText(PathOf("ui.paq"));
    std::string brokenRecord = good;
    // The second ZIP central directory header signature in the pack.
    size_t second = good.find("PK\x01\x02", good.find("PK\x01\x02") + 4);
    ASSERT_NE(second, std::string::npos);
    // Changes the last byte of that signature, so the second central record no longer reads.
    brokenRecord[second + 3] = 'X';
    std::string noise(good.size(), '\0');
    // A fixed byte pattern as long as the pack, the same on every run.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a central record broken", brokenRecord},
        {"overwritten with noise", noise},
        {"cut to two thirds", good.substr(0, good.size() * 2 / 3)},
    };
    http.AddFile("a", "new a");
    http.AddFile("later.txt", "later");
    http.AddFile("filelist_000.txt",
                 ListBytes({PackedRecord("a", "s", 5, "ui.paq", "ui.paq", "A"), Record("later.txt", "l", 5)}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset each case: later.txt removed, the damaged bytes written, a local list with one
        // unrelated record.
        fs::remove_all(PathOf("later.txt"));
        WriteText(PathOf("ui.paq"), c.bytes);
        WriteLocalList({Record("keep", "k", 1)});
        EnginePtr engine = MakeEngine();
        tagDownLoadStatus status;
        std::string diagnostics = DiagnosticsOf([&] { status = CheckAndRun(engine.get()); });
        EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
        EXPECT_STREQ(status.szStatusText, "下载失败，错误号：1");
        // A damaged pack is neither rewritten nor replaced.
        EXPECT_EQ(ReadText(PathOf("ui.paq")), c.bytes);      // kept byte for byte
        EXPECT_EQ(ReadText(PathOf("later.txt")), "later");   // the rest of the run goes on
        // keep stays and later.txt is added; the file meant for the damaged pack is not recorded.
        EXPECT_EQ(Names(LocalListOnDisk()), (std::vector<std::string>{"keep", "later.txt"}));
        EXPECT_NE(diagnostics.find(PathOf("ui.paq") + " is damaged"), std::string::npos) << diagnostics;
        EXPECT_FALSE(DownloadFolderHoldsFiles());
    }
}

TEST_F(EnginePackRun, APackThatReceivesNothingNewStaysAsItIsAndFailsNothing)
{
    MakePack("ui.paq", "ui.paq", {{"A", "old A"}});
    const std::string before = ReadText(PathOf("ui.paq"));
    // The only changed packed file is empty: nothing to add, the run succeeds.
    http.AddFile("empty", "");
    http.AddFile("plain.txt", "plain");
    http.AddFile("filelist_000.txt", ListBytes({PackedRecord("empty", "s", 0, "ui.paq", "ui.paq", "E"),
                                                Record("plain.txt", "p", 5)}));
    EnginePtr engine = MakeEngine();
    EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);
    EXPECT_EQ(ReadText(PathOf("ui.paq")), before);
    // Files of a pack are recorded once the pack is written, after the plain files.
    EXPECT_EQ(Names(LocalListOnDisk()), (std::vector<std::string>{"plain.txt", "empty"}));

    // Every file for the pack failed: the run fails for those files (error 1), not for the pack.
    http.AddFile("filelist_000.txt", ListBytes({PackedRecord("gone", "s", 4, "ui.paq", "ui.paq", "G")}));
    EnginePtr again = MakeEngine();
    tagDownLoadStatus status = CheckAndRun(again.get());
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
    EXPECT_STREQ(status.szStatusText, "下载失败，错误号：1");
    // A pack that receives nothing is left as it was, even in a failed run.
    EXPECT_EQ(ReadText(PathOf("ui.paq")), before);
}

TEST_F(EnginePackRun, FilesForAKnownPackWithoutItsPasswordAreNotInstalled)
{
    const std::string shipped = ReadText(PathOf(CPackTable::kFileName));
    std::string withoutUi;
    // The shipped table without the lines that begin with "ui.paq".
    std::istringstream lines(shipped);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ui.paq", 0) != 0)
            withoutUi += line + "\n";
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        const char* named; // what the diagnostics must name
    } cases[] = {
        {"packs.ini missing", [&] { fs::remove(PathOf(CPackTable::kFileName)); }, "cannot be read"},
        {"packs.ini unreadable", [&] { fs::remove(PathOf(CPackTable::kFileName));
                                       // A folder in place of the table, so reading it fails.
                                       fs::create_directory(PathOf(CPackTable::kFileName)); }, "cannot be read"},
        {"ui.paq missing from it", [&] { WriteText(PathOf(CPackTable::kFileName), withoutUi); }, "ui.paq is missing"},
    };
    http.AddFile("a", "new a");
    http.AddFile("odd", "odd");
    http.AddFile("filelist_000.txt", ListBytes({PackedRecord("a", "s", 5, "ui.paq", "ui.paq", "A"),
                                                PackedRecord("odd", "s", 3, "other.paq", "other.paq", "O")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all, as the case before may have left a folder in place of the table.
        fs::remove_all(PathOf(CPackTable::kFileName));
        WriteText(PathOf(CPackTable::kFileName), shipped);
        fs::remove_all(PathOf("downLoadFile"));
        fs::remove_all(PathOf("direvadir.list"));
        c.prepare();
        EnginePtr engine = MakeEngine();
        tagDownLoadStatus status;
        std::string diagnostics = DiagnosticsOf([&] { status = CheckAndRun(engine.get()); });
        EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
        EXPECT_STREQ(status.szStatusText, "下载失败，错误号：1");
        // Without the password the pack is not made, and the fetched file is not left either.
        EXPECT_FALSE(FileOps::Exists(PathOf("ui.paq")));
        EXPECT_FALSE(FileOps::Exists(PathOf("downLoadFile/a")));
        // A name that is not one of our packs is left in the download folder and recorded.
        EXPECT_EQ(ReadText(PathOf("downLoadFile/odd")), "odd");
        // Only odd is recorded; a is not.
        EXPECT_EQ(Names(LocalListOnDisk()), (std::vector<std::string>{"odd"}));
        EXPECT_NE(diagnostics.find(c.named), std::string::npos) << diagnostics;
        // No other pack's password from the table may appear in the diagnostics.
        for (const char* name : {"sound.paq", "texture.paq", "Particles.paq", "path.paq"})
            EXPECT_EQ(diagnostics.find(table.FindPassword(name)), std::string::npos);
    }
}

} // namespace
