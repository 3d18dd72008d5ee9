// The updater's fetchers, HTTP (CWebGrab) and FTP (CFtpGrab), fetching into a DownloadFile
// against the local servers: the bytes, their count and their SHA-256.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "platform/inet/CInternetSession.h"
#include "platform/sys/FileDigest.h"
#include "tests/fixtures/FtpTestServer.h"
#include "tests/fixtures/HttpTestServer.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TransferHelpers.h"
#include "updater/transport/CFtpGrab.h"
#include "updater/transport/CWebGrab.h"
#include "updater/transport/DownloadFile.h"

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The same cases run over HTTP and over FTP.
class FetchFileTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Short timeouts make a stalled transfer fail fast; TearDown puts back 60 and 15.
        CInternetSession::SetDefaultTimeouts(5, 5);
        ftpGrab.SetServer(ftp.Address(), FtpTestServer::kUser, FtpTestServer::kPassword);
        // The FTP fetcher logs in for both parameters, so an unreachable FTP server stops even the
        // HTTP runs in SetUp.
        ASSERT_TRUE(ftpGrab.Connect("FetchFileTest"));
    }
    void TearDown() override { CInternetSession::SetDefaultTimeouts(60, 15); }

    bool OverFtp() const { return GetParam(); }
    void Serve(const std::string& name, const std::string& content)
    {
        if (OverFtp())
            ftp.AddFile(name, content);
        else
            http.AddFile(name, content);
    }
    // Both fetchers are used through their CFileFetcher base, so each test body is the same for
    // either protocol.
    CFileFetcher& Fetcher() { return OverFtp() ? static_cast<CFileFetcher&>(ftpGrab) : webGrab; }
    // Every answer for name is cut after bytes (-1: none); withoutParts makes the server
    // unable to send the rest of a file.
    void CutEvery(const std::string& name, long long bytes, bool withoutParts)
    {
        if (OverFtp()) {
            FtpTestServer::Fault fault;
            fault.cutAfter = bytes;
            fault.noRest = withoutParts;
            ftp.SetFault(name, fault);
        } else {
            HttpTestServer::Fault fault;
            fault.cutAfter = bytes;
            fault.ignoreRanges = withoutParts;
            // HTTP faults are keyed by the request path with its leading slash, FTP faults by the
            // bare name that Serve used.
            http.SetFault("/" + name, fault);
        }
    }
    // FTP takes a path on the server it is connected to, while HTTP needs a full URL built by the
    // test server.
    std::string Remote(const std::string& name) const { return OverFtp() ? "/" + name : http.Url("/" + name); }

    HttpTestServer http;
    FtpTestServer ftp;
    CWebGrab webGrab;
    CFtpGrab ftpGrab;
    TempFolder local;
};

TEST_P(FetchFileTest, FetchesTheWholeFileAndItsDigestAsTheBytesArrive)
{
    struct Case
    {
        const char* name;
        std::string content;
        const char* digest; // "" when it is checked against the committed file's
    } cases[] = {
        {"empty.bin", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc.txt", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"big.bin", Pattern(3 * 1024 * 1024 + 17), ""}, // many pieces
    };
    // GetDownSize keeps counting across every fetch by the same fetcher, so the expectation is a
    // running sum: 0, then 3, then 3 + 3145745 = 3145748.
    uint32_t expectedDown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.name, c.content);
        DownloadFile into(local.PathOf(c.name));
        // 999 is a sentinel the fetch must overwrite, with 0 for the empty file.
        uint32_t fileBytes = 999;
        ASSERT_TRUE(Fetcher().FetchFile(Remote(c.name), into, nullptr, &fileBytes));
        EXPECT_EQ(into.Size(), c.content.size());
        EXPECT_EQ(fileBytes, c.content.size());
        expectedDown += static_cast<uint32_t>(c.content.size());
        EXPECT_EQ(Fetcher().GetDownSize(), expectedDown);
        // The digest is taken before Commit and compared again after it, so committing must not
        // change it.
        const std::string digest = into.Sha256Hex();
        ASSERT_TRUE(into.Commit());
        EXPECT_EQ(ReadFile(local.PathOf(c.name)), c.content);
        EXPECT_EQ(into.Sha256Hex(), digest);
        // big.bin has no literal digest; the one built while the bytes arrived must match one
        // computed from the committed file.
        EXPECT_EQ(digest, *c.digest ? std::string(c.digest) : FileDigest::Sha256Hex(local.PathOf(c.name)));
    }
}

TEST_P(FetchFileTest, ARetryAfterACutAsksForTheRestOnly)
{
    const std::string content = Pattern(100000);
    Serve("f.bin", content);
    CutEvery("f.bin", 30000, false);
    DownloadFile into(local.PathOf("f.bin"));
    uint32_t fileBytes = 0;
    int attempts = 0;
    bool ok = false;
    // Each fetch resumes where the partial file ends: 30000, 60000, 90000, then the last 10000
    // bytes, so four attempts; the cap of 10 ends the loop if a fetcher never completes.
    while (!ok && attempts < 10) {
        ++attempts;
        ok = Fetcher().FetchFile(Remote("f.bin"), into, nullptr, &fileBytes);
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(attempts, 4); // 30000 bytes each, the last 10000
    EXPECT_EQ(Fetcher().GetDownSize(), content.size()); // no byte came twice
    EXPECT_EQ(fileBytes, content.size());
    EXPECT_EQ(into.Size(), content.size());
    const std::string digest = into.Sha256Hex(); // of the whole file, over every attempt
    ASSERT_TRUE(into.Commit());
    EXPECT_EQ(ReadFile(local.PathOf("f.bin")), content);
    EXPECT_EQ(digest, FileDigest::Sha256Hex(local.PathOf("f.bin")));
    if (OverFtp()) {
        // Only the three resumed attempts send REST; the first starts at offset zero.
        EXPECT_EQ(ftp.RestCount(), 3);
    }
}

TEST_P(FetchFileTest, AServerThatCannotSendTheRestOrAChangedFileStartsOver)
{
    const std::string content = Pattern(100000);
    Serve("f.bin", content);
    // Without parts (HTTP: the whole file whatever the Range; FTP: REST refused).
    CutEvery("f.bin", 30000, true);
    DownloadFile into(local.PathOf("f.bin"));
    uint32_t fileBytes = 0;
    // With no way to resume, each attempt starts the file over, so it holds just the latest 30000
    // bytes, while GetDownSize keeps adding: 30000, then 60000.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_FALSE(Fetcher().FetchFile(Remote("f.bin"), into, nullptr, &fileBytes));
        EXPECT_EQ(into.Size(), 30000u);
        EXPECT_EQ(Fetcher().GetDownSize(), attempt * 30000u);
    }

    // The file changes between two attempts: the new one is fetched whole.
    const std::string changed = "changed " + Pattern(70000);
    Serve("f.bin", changed);
    // A cut of -1 removes the cut and allows parts again, so this fetch can finish.
    CutEvery("f.bin", -1, false);
    // The 30000 bytes already on disk are of the old content; the result must be exactly the 70008
    // bytes of the new file, so none of them may be kept.
    ASSERT_TRUE(Fetcher().FetchFile(Remote("f.bin"), into, nullptr, &fileBytes));
    EXPECT_EQ(into.Size(), changed.size());
    EXPECT_EQ(fileBytes, changed.size());
    const std::string digest = into.Sha256Hex();
    ASSERT_TRUE(into.Commit());
    EXPECT_EQ(ReadFile(local.PathOf("f.bin")), changed);
    EXPECT_EQ(digest, FileDigest::Sha256Hex(local.PathOf("f.bin")));
}

// false runs the suite over HTTP and true over FTP; the name generator gives the suffixes Http and
// Ftp.
INSTANTIATE_TEST_SUITE_P(Protocols, FetchFileTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Ftp" : "Http"; });

} // namespace
