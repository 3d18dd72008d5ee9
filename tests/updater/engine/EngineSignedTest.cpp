// Signed updates: with the publisher's key in the program folder, only a list whose signature
// verifies is used, only files whose content matches their record's stamp are installed, and
// an older signed list is refused.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sys/FileDigest.h"
#include "platform/sys/FileOps.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/updater/engine/EngineFixture.h"
#include "updater/engine/EngineLog.h"
#include "updater/engine/ListSignature.h"

namespace fs = std::filesystem;

namespace {

class EngineSigned : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        std::string error;
        ASSERT_TRUE(ListSignature::MakeKeyPair(keys.PathOf("secret.key"), keys.PathOf("public.key"), error)) << error;
        fs::copy_file(keys.PathOf("public.key"), PathOf(ListSignature::kPublicKeyName));
        fs::permissions(PathOf(ListSignature::kPublicKeyName), fs::perms(0644));
    }

    std::string Sha256(const std::string& content)
    {
        keys.Write("content", content);
        return FileDigest::Sha256Hex(keys.PathOf("content"));
    }

    // Serves the files (name -> content) and their list, stamped with the content's SHA-256
    // and signed at time; served bytes may differ from what the list names (served).
    void Serve(const std::map<std::string, std::string>& files, int64_t time,
               const std::map<std::string, std::string>& served = {})
    {
        std::vector<CFileDesc> records;
        for (const auto& [name, content] : files) {
            records.push_back(Record(name, Sha256(content), static_cast<int32_t>(content.size())));
            http.AddFile(name, served.count(name) ? served.at(name) : content);
        }
        list = ListBytes(records);
        keys.Write("filelist_000.txt", list);
        std::string error;
        ASSERT_TRUE(ListSignature::Sign(keys.PathOf("filelist_000.txt"), keys.PathOf("secret.key"), time,
                                        keys.PathOf("filelist_000.txt.sig"), error)) << error;
        http.AddFile("filelist_000.txt", list);
        http.AddFile("filelist_000.txt.sig", ReadText(keys.PathOf("filelist_000.txt.sig")));
    }


    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // A check that must be refused as an unreadable list is: error 2, the local list kept.
    void ExpectRefused(const char* what)
    {
        SCOPED_TRACE(what);
        const std::string localBefore = ReadText(PathOf("direvadir.list"));
        EnginePtr engine = MakeEngine();
        EXPECT_FALSE(engine->DownLoadFileList());
        tagDownLoadStatus status;
        engine->GetDownLoadStatus(&status);
        EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
        EXPECT_STREQ(status.szStatusText, "下载失败，错误号：2");
        EXPECT_EQ(ReadText(PathOf("direvadir.list")), localBefore);
    }

    TempFolder keys;
    std::string list;
};

TEST_F(EngineSigned, ASignedReleaseInstalls)
{
    Serve({{"a.txt", "alpha"}, {"b.txt", "bravo"}}, 1000);
    EnginePtr engine = MakeEngine();
    tagDownLoadStatus status;
    std::string diagnostics = DiagnosticsOf([&] { status = CheckAndRun(engine.get()); });
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFinished);
    EXPECT_EQ(ReadText(PathOf("a.txt")), "alpha");
    EXPECT_EQ(ReadText(PathOf("b.txt")), "bravo");
    EXPECT_EQ(Count(diagnostics, "not verified"), 0u);
}

TEST_F(EngineSigned, ListsThatAreNotTheSignedOnesAreRefused)
{
    WriteLocalList({Record("kept", "k", 1)});
    Serve({{"a.txt", "alpha"}}, 1000);
    std::string changed = list;
    changed[4 + 300] ^= 1; // one byte of the first record
    http.AddFile("filelist_000.txt", changed);
    ExpectRefused("one changed byte in the list");
    EXPECT_FALSE(FileOps::Exists(PathOf("a.txt")));

    Serve({{"a.txt", "alpha"}}, 1000);
    http.AddFile("filelist_000.txt.sig", "");
    ExpectRefused("an empty signature");
    fs::remove(keys.PathOf("filelist_000.txt.sig"));
    http.ClearFaults();
    HttpTestServer::Fault missing;
    missing.status = 404;
    http.SetFault("/filelist_000.txt.sig", missing);
    ExpectRefused("no signature");
    EXPECT_FALSE(FileOps::Exists(PathOf("a.txt")));
}

TEST_F(EngineSigned, AnOlderSignedListIsRefused)
{
    Serve({{"a.txt", "version two"}}, 2000);
    EnginePtr engine = MakeEngine();
    EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);

    // The same list again is fine ("up to date"); an older one is a rollback.
    EnginePtr again = MakeEngine();
    EXPECT_FALSE(again->DownLoadFileList());
    tagDownLoadStatus status;
    again->GetDownLoadStatus(&status);
    EXPECT_EQ(status.nStatus, CMyDireVadir::kReadingLists);

    Serve({{"a.txt", "version one"}}, 1999);
    std::string diagnostics = DiagnosticsOf([&] { ExpectRefused("published earlier than the accepted list"); });
    EXPECT_NE(diagnostics.find(EngineLog::kOlderThanAccepted), std::string::npos) << diagnostics;
    EXPECT_EQ(ReadText(PathOf("a.txt")), "version two");
}

// A check alone accepts nothing: only a run that installs a list's files records its time.
TEST_F(EngineSigned, AListIsAcceptedByTheRunThatInstallsIt)
{
    const std::string accepted = PathOf(std::string("direvadir.list") + CMyDireVadir::kAcceptedTimeSuffix);
    Serve({{"a.txt", "version two"}}, 2000);
    {
        EnginePtr check = MakeEngine();
        EXPECT_TRUE(check->DownLoadFileList());
    }
    EXPECT_FALSE(FileOps::Exists(accepted));

    // Nothing of the list published at 2000 was installed: one published earlier still installs.
    Serve({{"a.txt", "version one"}}, 1999);
    EnginePtr engine = MakeEngine();
    EXPECT_EQ(CheckAndRun(engine.get()).nStatus, CMyDireVadir::kFinished);
    EXPECT_EQ(ReadText(PathOf("a.txt")), "version one");
    EXPECT_EQ(ReadText(accepted), "1999\n");
}

TEST_F(EngineSigned, AFileThatIsNotTheSignedContentFailsAlone)
{
    Serve({{"a.txt", "alpha"}, {"b.txt", "bravo"}}, 1000, {{"b.txt", "brav0"}}); // same size, one byte off
    EnginePtr engine = MakeEngine();
    tagDownLoadStatus status = CheckAndRun(engine.get());
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed);
    EXPECT_STREQ(status.szStatusText, "下载失败，错误号：1");
    EXPECT_EQ(ReadText(PathOf("a.txt")), "alpha");
    EXPECT_FALSE(FileOps::Exists(PathOf("b.txt")));
    EXPECT_EQ(http.RequestCount("/b.txt"), 10);
}

TEST_F(EngineSigned, AKeyOthersMayChangeIsNotTrusted)
{
    Serve({{"a.txt", "alpha"}}, 1000);
    fs::permissions(PathOf(ListSignature::kPublicKeyName), fs::perms(0666));
    ExpectRefused("a public key writable by others");
    EXPECT_FALSE(FileOps::Exists(PathOf("a.txt")));
}

TEST_F(EngineSigned, WithoutAKeyAReleaseInstallsAsBeforeAndTheDiagnosticsSaySoOnce)
{
    fs::remove(PathOf(ListSignature::kPublicKeyName));
    Serve({{"a.txt", "alpha"}}, 1000, {});
    http.AddFile("filelist_000.txt.sig", "not looked at");
    EnginePtr engine = MakeEngine();
    tagDownLoadStatus status;
    std::string diagnostics = DiagnosticsOf([&] { status = CheckAndRun(engine.get()); });
    EXPECT_EQ(status.nStatus, CMyDireVadir::kFinished);
    EXPECT_EQ(ReadText(PathOf("a.txt")), "alpha");
    EXPECT_EQ(Count(diagnostics, "not verified"), 1u) << diagnostics;
    EXPECT_EQ(http.RequestCount("/filelist_000.txt.sig"), 0);
}

} // namespace
