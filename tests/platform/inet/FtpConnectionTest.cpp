// FTP connections of the internet session against the local pyftpdlib server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/inet/CFtpConnection.h"
#include "platform/inet/CFtpFileFind.h"
#include "platform/inet/CInternetException.h"
#include "platform/inet/CInternetFile.h"
#include "platform/inet/CInternetSession.h"
#include "tests/fixtures/FtpTestServer.h"
#include "tests/fixtures/TransferHelpers.h"

namespace {

using Clock = std::chrono::steady_clock;

// The server root holds top.txt; the login folder is /login, where relative paths start.
class FtpConnectionTest : public testing::Test
{
protected:
    // The fixture sets the session's default time-outs before any session is made and puts them
    // back in TearDown; the files under login/ are the ones reachable by relative path.
    void SetUp() override
    {
        CInternetSession::SetDefaultTimeouts(5, 5);
        server.AddFile("top.txt", "at the root");
        server.AddFile("login/inner.txt", "inner");
        server.AddFile("login/sub/deeper/file.bin", Pattern(300000));
        server.AddFile("login/with blank.txt", "blank in name");
        // A name holding '#', '%' and ";type=a", which must reach the server as a plain file name:
        // reading it back must give "odd name".
        server.AddFile("login/odd #%;type=a.txt", "odd name");
        server.AddFile("login/文件.txt", "utf-8 name");
        server.AddFile("login/empty.txt", "");
    }
    void TearDown() override { CInternetSession::SetDefaultTimeouts(60, 15); }

    // Passes INTERNET_INVALID_PORT_NUMBER as the port, so the port written in server.Address() is
    // used.
    std::unique_ptr<CFtpConnection> Connect(CInternetSession& session, bool passive = true)
    {
        return session.GetFtpConnection(server.Address().c_str(), FtpTestServer::kUser, FtpTestServer::kPassword,
                                        INTERNET_INVALID_PORT_NUMBER, passive);
    }

    FtpTestServer server{0, "/login"};
};

// When the port argument is 0 the port comes from the name; a nonzero argument overrides a port
// written in the name, even a closed one behind a leading blank.
TEST_F(FtpConnectionTest, AcceptsEveryFormOfServerName)
{
    const std::string port = std::to_string(server.Port());
    const uint16_t closedPort = TestServer::UnusedPort();
    struct Case
    {
        std::string name;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1", server.Port()},
        {"127.0.0.1:" + port, 0},
        {"ftp://127.0.0.1:" + port, 0},
        {"ftp://127.0.0.1:" + port + "/", 0},
        {" 127.0.0.1:" + std::to_string(closedPort), server.Port()}, // the port argument wins
    };
    CInternetSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection =
            session.GetFtpConnection(c.name.c_str(), FtpTestServer::kUser, FtpTestServer::kPassword, c.port, true);
        ASSERT_NE(connection, nullptr);
        CFtpFileFind find(connection.get());
        // Finding a file proves the login went through and a listing works.
        EXPECT_TRUE(find.FindFile("inner.txt"));
    }
}

// Each case must throw with the listed error and without the password in its message, and none of
// them may count as a login on the server.
TEST_F(FtpConnectionTest, ConnectFailuresThrow)
{
    const std::string closed = "127.0.0.1:" + std::to_string(TestServer::UnusedPort());
    struct Case
    {
        std::string server;
        const char* password;
        uint32_t error;
    } cases[] = {
        {server.Address(), "wrong password", ERROR_INTERNET_LOGIN_FAILURE},
        {closed, FtpTestServer::kPassword, ERROR_INTERNET_CANNOT_CONNECT},
        {"", FtpTestServer::kPassword, ERROR_INTERNET_INVALID_URL},
        {"127.0.0.1:99999", FtpTestServer::kPassword, ERROR_INTERNET_INVALID_URL},
    };
    CInternetSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        // Failure runs the call and hands back the CInternetException it threw.
        CInternetException e = Failure([&] {
            session.GetFtpConnection(c.server.c_str(), FtpTestServer::kUser, c.password, 0, true);
        });
        EXPECT_EQ(e.m_dwError, c.error) << e.Message();
        EXPECT_EQ(e.Message().find(c.password), std::string::npos) << e.Message();
    }
    EXPECT_EQ(server.LoginCount(), 0);
}

class FtpModeTest : public FtpConnectionTest, public testing::WithParamInterface<bool>
{
};

// Every file is read over one connection, so the server must count exactly one login, and only
// data connections of the chosen mode.
TEST_P(FtpModeTest, ReadsFilesOnOneLogin)
{
    const bool passive = GetParam();
    struct Case
    {
        const char* path;
        std::string content;
    } cases[] = {
        {"inner.txt", "inner"},
        {"sub/deeper/file.bin", Pattern(300000)},
        {"/top.txt", "at the root"}, // from the server's root ...
        {"inner.txt", "inner"},      // ... and relative to the login folder again
        {"/login/sub/deeper/file.bin", Pattern(300000)},
        {"with blank.txt", "blank in name"},
        {"odd #%;type=a.txt", "odd name"},
        {"文件.txt", "utf-8 name"},
        {"empty.txt", ""},
    };
    CInternetSession session;
    auto connection = Connect(session, passive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = connection->OpenFile(c.path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ReadAll(*file), c.content);
        // Each file is closed before the next is opened; a second open while one transfer runs is
        // refused, as the slow-server test shows.
        file->Close();
    }
    EXPECT_EQ(server.LoginCount(), 1);
    EXPECT_GT(server.DataConnectionCount(passive), 0);
    EXPECT_EQ(server.DataConnectionCount(!passive), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpModeTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Passive" : "Active"; });

// After a failed find the reported length is 0; "top.txt" is missing because relative paths start
// in /login, and a folder does not count as a file.
TEST_F(FtpConnectionTest, FindFileTellsPresentFromMissing)
{
    struct Case
    {
        const char* path;
        bool found;
        uint64_t length;
    } cases[] = {
        {"inner.txt", true, 5},
        {"/top.txt", true, 11},
        {"sub/deeper/file.bin", true, 300000},
        {"/login/with blank.txt", true, 13},
        {"empty.txt", true, 0},
        {"missing.txt", false, 0},
        {"top.txt", false, 0}, // not in the login folder
        {"no/such/folder.txt", false, 0},
        {"sub", false, 0}, // a folder is not a file
    };
    CInternetSession session;
    auto connection = Connect(session);
    CFtpFileFind find(connection.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(find.FindFile(c.path), c.found);
        EXPECT_EQ(find.GetLength(), c.length);
    }
    EXPECT_EQ(server.LoginCount(), 1);
}

// A missing file throws an extended error that names the file but not the user, and the same
// connection then reads another file without logging in again.
TEST_F(FtpConnectionTest, MissingFileThrowsAndTheConnectionGoesOn)
{
    CInternetSession session;
    auto connection = Connect(session);
    CInternetException e = Failure([&] { connection->OpenFile("missing.txt"); });
    EXPECT_EQ(e.m_dwError, ERROR_INTERNET_EXTENDED_ERROR) << e.Message();
    EXPECT_NE(e.Message().find("missing.txt"), std::string::npos) << e.Message();
    EXPECT_EQ(e.Message().find(FtpTestServer::kUser), std::string::npos) << e.Message();
    auto file = connection->OpenFile("inner.txt");
    EXPECT_EQ(ReadAll(*file), "inner");
    EXPECT_EQ(server.LoginCount(), 1);
}

// Closing twice is accepted; after that both opening and finding throw, opening with
// ERROR_INTERNET_CONNECTION_ABORTED.
TEST_F(FtpConnectionTest, ClosedConnectionRefusesFurtherWork)
{
    auto session = std::make_unique<CInternetSession>();
    auto connection = Connect(*session);
    connection->Close();
    connection->Close();
    CInternetException e = Failure([&] { connection->OpenFile("inner.txt"); });
    EXPECT_EQ(e.m_dwError, ERROR_INTERNET_CONNECTION_ABORTED);
    CFtpFileFind find(connection.get());
    Failure([&] { find.FindFile("inner.txt"); });

    // A connection that outlives its session still works and ends cleanly.
    auto other = Connect(*session);
    // The session is destroyed while the connection it made is still in use.
    session.reset();
    auto file = other->OpenFile("inner.txt");
    EXPECT_EQ(ReadAll(*file), "inner");
}

TEST_F(FtpConnectionTest, OpenUrlReadsAnFtpUrl)
{
    // The password is URL-encoded here ("pa ss#word"); messages show neither user nor password.
    const std::string base = "ftp://" + std::string(FtpTestServer::kUser) + ":pa%20ss%23word@" + server.Address();
    CInternetSession session;
    auto file = session.OpenURL((base + "/inner.txt").c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(*file), "inner");
    file.reset();

    CInternetException e = Failure([&] { session.OpenURL((base + "/missing.txt").c_str()); });
    EXPECT_EQ(e.m_dwError, ERROR_INTERNET_EXTENDED_ERROR) << e.Message();
    // The message shows the URL with the user and password taken out.
    EXPECT_NE(e.Message().find("ftp://" + server.Address() + "/missing.txt"), std::string::npos) << e.Message();
    EXPECT_EQ(e.Message().find("pa%20ss"), std::string::npos) << e.Message();
}

TEST_F(FtpConnectionTest, StalledOrCutDownloadFailsAndNeverPassesAsWhole)
{
    // With these values the checks below expect a stalled read to fail about one second after its
    // last byte.
    CInternetSession::SetDefaultTimeouts(5, 1);
    const std::string content = Pattern(300000);
    struct Case
    {
        const char* name;
        FtpTestServer::Fault fault;
        uint32_t error;
        size_t bytes; // what comes before the fault
    } cases[] = {
        {"silent.bin", {0, -1}, ERROR_INTERNET_TIMEOUT, 0},
        {"stalled.bin", {100000, -1}, ERROR_INTERNET_TIMEOUT, 100000},
        {"cut.bin", {-1, 100000}, ERROR_INTERNET_CONNECTION_ABORTED, 100000},
        // curl waits for the reply to the data's end inside one call (a minute of its own),
        // which also takes in the last bytes: the time-out shows in the read after them.
        {"unconfirmed.bin", {-1, -1, true}, ERROR_INTERNET_TIMEOUT, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.AddFile(std::string("login/") + c.name, content);
        server.SetFault(std::string("login/") + c.name, c.fault);
        CInternetSession session;
        auto connection = Connect(session);
        auto start = Clock::now();
        auto lastByte = start;
        std::string got;
        CInternetException e = Failure([&] {
            auto file = connection->OpenFile(c.name);
            lastByte = Clock::now();
            char buf[4096];
            while (unsigned n = file->Read(buf, sizeof buf)) {
                got.append(buf, n);
                lastByte = Clock::now();
            }
        });
        EXPECT_EQ(e.m_dwError, c.error) << e.Message();
        EXPECT_EQ(got.size(), c.bytes);
        // Whatever arrived before the failure must be a leading part of the file, never altered
        // bytes.
        EXPECT_TRUE(got == content.substr(0, got.size()));
        // A stall mid-file is timed from the last byte received; a file whose bytes all came is
        // timed from the start, and must fail well within the session's time-outs.
        if (c.error == ERROR_INTERNET_TIMEOUT && c.bytes < content.size()) {
            double quiet = std::chrono::duration<double>(Clock::now() - lastByte).count();
            EXPECT_GT(quiet, 0.9);
            EXPECT_LT(quiet, 1.5);
        } else if (c.error == ERROR_INTERNET_TIMEOUT) {
            EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.5);
        }
    }
}

// No fixture here: the server is destroyed mid-test, and the default time-outs are put back by
// hand at the end.
TEST(FtpLostServerTest, LookUpsThrowOnceTheServerIsGone)
{
    CInternetSession::SetDefaultTimeouts(5, 5);
    auto server = std::make_unique<FtpTestServer>();
    server->AddFile("a.txt", "a");
    CInternetSession session;
    auto connection = session.GetFtpConnection(server->Address().c_str(), FtpTestServer::kUser,
                                               FtpTestServer::kPassword, 0, true);
    CFtpFileFind find(connection.get());
    ASSERT_TRUE(find.FindFile("a.txt"));
    // Destroying the server drops the connection under the find and the connection object.
    server.reset();
    // Not "no such file": the connection itself failed.
    Failure([&] { find.FindFile("a.txt"); });
    Failure([&] { connection->OpenFile("a.txt"); });
    // Closing still works on a connection whose server is gone.
    connection->Close();
    CInternetSession::SetDefaultTimeouts(60, 15);
}

// A server that sends 20000 bytes a second, so that a transfer is still running when the
// test acts.
class FtpSlowServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CInternetSession::SetDefaultTimeouts(5, 5);
        slow.AddFile("big.bin", Pattern(400000));
        slow.AddFile("small.txt", "small");
    }
    void TearDown() override { CInternetSession::SetDefaultTimeouts(60, 15); }

    std::unique_ptr<CFtpConnection> Connect(CInternetSession& session)
    {
        return session.GetFtpConnection(slow.Address().c_str(), FtpTestServer::kUser, FtpTestServer::kPassword, 0,
                                        true);
    }

    FtpTestServer slow{20000};
};

// At 20000 bytes a second, big.bin takes about 20 s, so its transfer is still running when
// small.txt is asked for.
TEST_F(FtpSlowServerTest, OneTransferAtATimeAndAnAbandonedOneDoesNoHarm)
{
    CInternetSession session;
    auto connection = Connect(session);
    auto big = connection->OpenFile("big.bin");
    char buf[100];
    ASSERT_GT(big->Read(buf, sizeof buf), 0u);
    CInternetException e = Failure([&] { connection->OpenFile("small.txt"); });
    EXPECT_EQ(e.m_dwError, ERROR_FTP_TRANSFER_IN_PROGRESS) << e.Message();
    // After a close in the middle of the body, reads return 0, and the connection takes a new
    // transfer.
    big->Close(); // mid-body
    EXPECT_EQ(big->Read(buf, sizeof buf), 0u);
    auto file = connection->OpenFile("small.txt");
    EXPECT_EQ(ReadAll(*file), "small");
}

// The flag is set from another thread 300 ms into a download of about 20 s; the read must fail
// with a cancel error within half a second of it.
TEST_F(FtpSlowServerTest, AbortFlagCancelsADownloadPromptly)
{
    std::atomic<bool> stop{false};
    CInternetSession session;
    session.SetAbortFlag(&stop);
    auto connection = Connect(session);
    auto file = connection->OpenFile("big.bin");
    Clock::time_point setAt;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        setAt = Clock::now();
        stop = true;
    });
    std::string got;
    // ReadAll also collects into got the bytes that came before the exception.
    CInternetException e = Failure([&] { ReadAll(*file, &got); });
    setter.join();
    EXPECT_EQ(e.m_dwError, ERROR_INTERNET_OPERATION_CANCELLED) << e.Message();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - setAt).count(), 0.5);
    EXPECT_LT(got.size(), 400000u);
    file.reset();

    // Every later transfer of the session fails the same way.
    e = Failure([&] { connection->OpenFile("small.txt"); });
    EXPECT_EQ(e.m_dwError, ERROR_INTERNET_OPERATION_CANCELLED);
}

} // namespace
