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
        CInternetSession::SetDefaultTimeouts(5, 5);
        ftpGrab.SetServer(ftp.Address(), FtpTestServer::kUser, FtpTestServer::kPassword);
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
    CFileFetcher& Fetcher() { return OverFtp() ? static_cast<CFileFetcher&>(ftpGrab) : webGrab; }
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
    uint32_t expectedDown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.name, c.content);
        DownloadFile into(local.PathOf(c.name));
        uint32_t fileBytes = 999;
        ASSERT_TRUE(Fetcher().FetchFile(Remote(c.name), into, nullptr, &fileBytes));
        EXPECT_EQ(into.Size(), c.content.size());
        EXPECT_EQ(fileBytes, c.content.size());
        expectedDown += static_cast<uint32_t>(c.content.size());
        EXPECT_EQ(Fetcher().GetDownSize(), expectedDown);
        const std::string digest = into.Sha256Hex();
        ASSERT_TRUE(into.Commit());
        EXPECT_EQ(ReadFile(local.PathOf(c.name)), c.content);
        EXPECT_EQ(into.Sha256Hex(), digest);
        EXPECT_EQ(digest, *c.digest ? std::string(c.digest) : FileDigest::Sha256Hex(local.PathOf(c.name)));
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, FetchFileTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Ftp" : "Http"; });

} // namespace
