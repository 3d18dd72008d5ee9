// The internet session over HTTP(S) against the local fixture server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/inet/CHttpFile.h"
#include "platform/inet/CInternetException.h"
#include "platform/inet/CInternetSession.h"
#include "tests/fixtures/HttpTestServer.h"
#include "tests/fixtures/TransferHelpers.h"
#include "tests/fixtures/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sets *flag after delay on a thread of its own; joined by the destructor.
class DelayedSet
{
public:
    DelayedSet(std::atomic<bool>& flag, std::chrono::milliseconds delay)
        : m_thread([&flag, delay, this] {
              std::this_thread::sleep_for(delay);
              m_when = Clock::now();
              flag = true;
          })
    {
    }
    ~DelayedSet()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    Clock::time_point When()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_when;
    }

private:
    Clock::time_point m_when;
    std::thread m_thread;
};

class RecordingSession : public CInternetSession
{
public:
    struct Event
    {
        uint32_t status;
        std::string info; // raw bytes
    };

    RecordingSession() : CInternetSession("QorInetTest/1.0") {}

    void OnStatusCallback(uintptr_t, uint32_t status, const void* info, uint32_t infoLength) override
    {
        std::string bytes;
        if (info != nullptr)
            bytes.assign(static_cast<const char*>(info), infoLength);
        events.push_back({status, bytes});
    }

    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> codes;
        for (const Event& e : events)
            codes.push_back(e.status);
        return codes;
    }

    const Event* Find(uint32_t status) const
    {
        for (const Event& e : events)
            if (e.status == status)
                return &e;
        return nullptr;
    }

    std::vector<Event> events;
};

std::pair<uint32_t, uint32_t> Words(const std::string& info)
{
    uint32_t w[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    if (info.size() == 8)
        std::memcpy(w, info.data(), 8);
    return {w[0], w[1]};
}

class HttpSessionTest : public testing::Test
{
protected:
    // No case may wait for the 60-second defaults.
    void SetUp() override { CInternetSession::SetDefaultTimeouts(5, 5); }
    void TearDown() override { CInternetSession::SetDefaultTimeouts(60, 15); }

    HttpTestServer server;
};

TEST_F(HttpSessionTest, ReadsWholeBodiesWithStatusAndLength)
{
    struct Case
    {
        std::string file;    // as stored on the server
        std::string urlPath; // as given to OpenURL
        std::string content;
    } cases[] = {
        {"empty.txt", "/empty.txt", ""},
        {"small.txt", "/small.txt", "hello"},
        {"sub/dir/big.bin", "/sub/dir/big.bin", Pattern(3 * 1024 * 1024 + 17)},
        {"with blank.txt", "/with blank.txt", "blank"},
        {"文件.txt", "/文件.txt", "utf-8 name"},
    };
    CInternetSession session("QorInetTest/1.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urlPath);
        server.AddFile(c.file, c.content);
        auto file = session.OpenURL(server.Url(c.urlPath).c_str());
        auto* http = dynamic_cast<CHttpFile*>(file.get());
        ASSERT_NE(http, nullptr);
        uint32_t status = 0;
        uint64_t length = 99;
        EXPECT_TRUE(http->QueryInfoStatusCode(status));
        EXPECT_EQ(status, 200u);
        EXPECT_TRUE(http->QueryContentLength(length));
        EXPECT_EQ(length, c.content.size());
        EXPECT_EQ(ReadAll(*file), c.content);
        char extra[16];
        EXPECT_EQ(file->Read(extra, sizeof extra), 0u); // the end stays the end
        file->Close();
        EXPECT_EQ(file->Read(extra, sizeof extra), 0u);
    }
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().first, "/%e6%96%87%e4%bb%b6.txt");
    EXPECT_EQ(requests.back().second, "QorInetTest/1.0");
    EXPECT_EQ(server.RequestCount("/with%20blank.txt"), 1);
}

TEST_F(HttpSessionTest, ReadOntoAVectorAppendsWhatComesNext)
{
    const std::string content = Pattern(1024 * 1024 + 5);
    server.AddFile("a.bin", content);
    CInternetSession session;
    auto file = session.OpenURL(server.Url("/a.bin").c_str());
    std::vector<char> body{'k', 'e', 'e', 'p'};
    for (int i = 0;; ++i) {
        size_t before = body.size();
        unsigned n = 0;
        if (i % 7 == 3) { // both kinds of read take from the same stream
            char buf[100];
            n = file->Read(buf, sizeof buf);
            body.insert(body.end(), buf, buf + n);
        } else {
            n = file->Read(body, 4095);
            EXPECT_LE(n, 4095u);
        }
        ASSERT_EQ(body.size(), before + n);
        if (n == 0)
            break;
    }
    EXPECT_EQ(std::string(body.begin(), body.end()), "keep" + content);
    EXPECT_EQ(file->Read(body, 4095), 0u);
}

TEST_F(HttpSessionTest, ErrorStatusIsAnAnswerWithItsPage)
{
    HttpTestServer::Fault broken;
    broken.status = 500;
    server.SetFault("/broken", broken);
    struct Case
    {
        const char* path;
        uint32_t status;
        const char* page;
    } cases[] = {
        {"/missing.txt", 404, "<html><body>Not found</body></html>"},
        {"/broken", 500, "<html><body>Error 500</body></html>"},
    };
    CInternetSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = session.OpenURL(server.Url(c.path).c_str());
        auto* http = dynamic_cast<CHttpFile*>(file.get());
        ASSERT_NE(http, nullptr);
        uint32_t status = 0;
        uint64_t length = 0;
        ASSERT_TRUE(http->QueryInfoStatusCode(status));
        EXPECT_EQ(status, c.status);
        ASSERT_TRUE(http->QueryContentLength(length));
        EXPECT_EQ(length, std::strlen(c.page));
        EXPECT_EQ(ReadAll(*file), c.page);
    }
}

TEST_F(HttpSessionTest, BodyCutShortFailsAfterTheBytesThatCame)
{
    server.AddFile("cut.bin", Pattern(50000));
    server.AddFile("short.bin", Pattern(1000));
    HttpTestServer::Fault cut;
    cut.cutAfter = 20000;
    server.SetFault("/cut.bin", cut);
    HttpTestServer::Fault overstated;
    overstated.contentLength = 5000; // announces more than it sends
    server.SetFault("/short.bin", overstated);

    struct Case
    {
        const char* path;
        std::string before; // what arrives before the failure
    } cases[] = {{"/cut.bin", Pattern(50000).substr(0, 20000)}, {"/short.bin", Pattern(1000)}};
    CInternetSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = session.OpenURL(server.Url(c.path).c_str());
        std::string got;
        CInternetException e = Failure([&] { ReadAll(*file, &got); });
        EXPECT_EQ(e.m_dwError, ERROR_INTERNET_CONNECTION_ABORTED) << e.Message();
        EXPECT_EQ(got, c.before);
        EXPECT_NE(e.Message().find(server.Url(c.path)), std::string::npos) << e.Message();
    }
}

TEST_F(HttpSessionTest, StalledServerEndsInTimeOut)
{
    CInternetSession::SetDefaultTimeouts(2, 1);
    server.AddFile("stall.bin", Pattern(1000));
    server.AddFile("late.bin", Pattern(1000));
    HttpTestServer::Fault stall;
    stall.stall = true;
    server.SetFault("/stall.bin", stall);
    HttpTestServer::Fault late;
    late.headersDelay = 30;
    server.SetFault("/late.bin", late);
    CInternetSession session;

    // Headers, then nothing: OpenURL is back at once with the answer's facts; the read ends.
    auto start = Clock::now();
    auto file = session.OpenURL(server.Url("/stall.bin").c_str());
    EXPECT_LT(SecondsSince(start), 1.0);
    auto* http = dynamic_cast<CHttpFile*>(file.get());
    ASSERT_NE(http, nullptr);
    uint32_t status = 0;
    uint64_t length = 0;
    EXPECT_TRUE(http->QueryInfoStatusCode(status));
    EXPECT_EQ(status, 200u);
    EXPECT_TRUE(http->QueryContentLength(length));
    EXPECT_EQ(length, 1000u);
    char buf[100];
    CInternetException e = Failure([&] { file->Read(buf, sizeof buf); });
    EXPECT_EQ(e.m_dwError, ERROR_INTERNET_TIMEOUT) << e.Message();
    EXPECT_LT(SecondsSince(start), 5.0);
    file.reset();

    // No answer at all.
    start = Clock::now();
    e = Failure([&] { session.OpenURL(server.Url("/late.bin").c_str()); });
    EXPECT_EQ(e.m_dwError, ERROR_INTERNET_TIMEOUT) << e.Message();
    EXPECT_GT(SecondsSince(start), 0.5);
    EXPECT_LT(SecondsSince(start), 5.0);
}

TEST_F(HttpSessionTest, TimeOutCountsFromTheLastByteReceived)
{
    CInternetSession::SetDefaultTimeouts(2, 1);
    const std::string content = Pattern(1024 * 1024);
    server.AddFile("late.bin", content);
    server.AddFile("stall.bin", content);
    server.AddFile("partial.bin", content);
    server.AddFile("slow.bin", Pattern(3000));
    HttpTestServer::Fault late, stall, partial, slow;
    late.headersDelay = 30;
    stall.stall = true;
    partial.stallAfter = 300000; // a fast start, then nothing
    slow.chunkSize = 1000;       // a byte now and then keeps a transfer going
    slow.chunkDelay = 0.7;
    server.SetFault("/late.bin", late);
    server.SetFault("/stall.bin", stall);
    server.SetFault("/partial.bin", partial);
    server.SetFault("/slow.bin", slow);
    CInternetSession session;

    struct Case
    {
        const char* path;
        size_t bytes; // what came before the stall
    } cases[] = {{"/late.bin", 0}, {"/stall.bin", 0}, {"/partial.bin", 300000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto lastByte = Clock::now();
        size_t got = 0;
        CInternetException e = Failure([&] {
            auto file = session.OpenURL(server.Url(c.path).c_str());
            lastByte = Clock::now();
            char buf[4096];
            while (unsigned n = file->Read(buf, sizeof buf)) {
                got += n;
                lastByte = Clock::now();
            }
        });
        EXPECT_EQ(e.m_dwError, ERROR_INTERNET_TIMEOUT) << e.Message();
        EXPECT_NE(e.Message().find(server.Url(c.path)), std::string::npos) << e.Message();
        EXPECT_EQ(got, c.bytes);
        EXPECT_GT(SecondsSince(lastByte), 0.9);
        EXPECT_LT(SecondsSince(lastByte), 1.5);
    }

    auto file = session.OpenURL(server.Url("/slow.bin").c_str());
    EXPECT_EQ(ReadAll(*file), Pattern(3000));
}

TEST_F(HttpSessionTest, OpenFailuresCarryTheirNumberAndTheUrl)
{
    HttpTestServer::Fault toFile;
    toFile.redirect = "file:///etc/hostname";
    server.SetFault("/to-file", toFile);
    HttpTestServer::Fault loop;
    loop.redirect = "/loop";
    server.SetFault("/loop", loop);
    const std::string closed = "127.0.0.1:" + std::to_string(TestServer::UnusedPort());

    struct Case
    {
        std::string url;
        uint32_t error;
        std::string shown; // the message names this
    } cases[] = {
        {"http://" + closed + "/x", ERROR_INTERNET_CANNOT_CONNECT, "http://" + closed + "/x"},
        {"http://user:secret@" + closed + "/x", ERROR_INTERNET_CANNOT_CONNECT, "http://" + closed + "/x"},
        {"file:///etc/hostname", ERROR_INTERNET_UNRECOGNIZED_SCHEME, "file:///etc/hostname"},
        {"gopher://127.0.0.1/", ERROR_INTERNET_UNRECOGNIZED_SCHEME, "gopher://127.0.0.1/"},
        {"127.0.0.1/no-scheme", ERROR_INTERNET_INVALID_URL, "127.0.0.1/no-scheme"},
        {"http://", ERROR_INTERNET_INVALID_URL, "http://"},
        {"", ERROR_INTERNET_INVALID_URL, ""},
        {server.Url("/to-file"), ERROR_INTERNET_UNRECOGNIZED_SCHEME, server.Url("/to-file")},
        {server.Url("/loop"), ERROR_HTTP_REDIRECT_FAILED, server.Url("/loop")},
    };
    CInternetSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CInternetException e = Failure([&] { session.OpenURL(c.url.c_str()); });
        EXPECT_EQ(e.m_dwError, c.error) << e.Message();
        EXPECT_NE(e.Message().find(c.shown), std::string::npos) << e.Message();
        EXPECT_EQ(e.Message().find("secret"), std::string::npos) << e.Message();
        char cut[8];
        ASSERT_TRUE(e.GetErrorMessage(cut, sizeof cut));
        EXPECT_EQ(std::string(cut), e.Message().substr(0, 7));
    }
    EXPECT_LE(server.RequestCount("/loop"), 11); // redirects are bounded
}

TEST_F(HttpSessionTest, FollowsRedirectsToTheFinalAnswer)
{
    server.AddFile("new.txt", "moved here");
    HttpTestServer::Fault moved;
    moved.redirect = "/new.txt";
    server.SetFault("/old.txt", moved);
    CInternetSession session;
    auto file = session.OpenURL(server.Url("/old.txt").c_str());
    auto* http = dynamic_cast<CHttpFile*>(file.get());
    ASSERT_NE(http, nullptr);
    uint32_t status = 0;
    ASSERT_TRUE(http->QueryInfoStatusCode(status));
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(ReadAll(*file), "moved here");
}

TEST_F(HttpSessionTest, AbortFlagCancelsPromptly)
{
    server.AddFile("slow.bin", Pattern(200000));
    HttpTestServer::Fault slow;
    slow.rate = 4000;
    server.SetFault("/slow.bin", slow);
    server.AddFile("late.bin", "x");
    HttpTestServer::Fault late;
    late.headersDelay = 30;
    server.SetFault("/late.bin", late);

    {
        SCOPED_TRACE("set before the request");
        std::atomic<bool> stop{true};
        CInternetSession session;
        session.SetAbortFlag(&stop);
        auto start = Clock::now();
        CInternetException e = Failure([&] { session.OpenURL(server.Url("/slow.bin").c_str()); });
        EXPECT_EQ(e.m_dwError, ERROR_INTERNET_OPERATION_CANCELLED) << e.Message();
        EXPECT_LT(SecondsSince(start), 0.5);
    }
    {
        SCOPED_TRACE("set while the body trickles in");
        std::atomic<bool> stop{false};
        CInternetSession session;
        session.SetAbortFlag(&stop);
        auto file = session.OpenURL(server.Url("/slow.bin").c_str());
        DelayedSet set(stop, std::chrono::milliseconds(300));
        std::string got;
        CInternetException e = Failure([&] { ReadAll(*file, &got); });
        double late = std::chrono::duration<double>(Clock::now() - set.When()).count();
        EXPECT_EQ(e.m_dwError, ERROR_INTERNET_OPERATION_CANCELLED) << e.Message();
        EXPECT_LT(late, 0.5);
        EXPECT_GT(got.size(), 0u);
        EXPECT_LT(got.size(), 200000u);
    }
    {
        SCOPED_TRACE("set while waiting for the answer");
        std::atomic<bool> stop{false};
        CInternetSession session;
        session.SetAbortFlag(&stop);
        DelayedSet set(stop, std::chrono::milliseconds(300));
        CInternetException e = Failure([&] { session.OpenURL(server.Url("/late.bin").c_str()); });
        double late = std::chrono::duration<double>(Clock::now() - set.When()).count();
        EXPECT_EQ(e.m_dwError, ERROR_INTERNET_OPERATION_CANCELLED) << e.Message();
        EXPECT_LT(late, 0.5);
    }
}

TEST_F(HttpSessionTest, StatusCallbacksFollowTheRequest)
{
    server.AddFile("a.txt", "abc");
    HttpTestServer::Fault moved;
    moved.redirect = "/a.txt";
    server.SetFault("/moved", moved);

    {
        SCOPED_TRACE("plain fetch");
        RecordingSession session;
        session.EnableStatusCallback(true);
        auto file = session.OpenURL(server.Url("/a.txt").c_str());
        EXPECT_EQ(ReadAll(*file), "abc");
        file->Close();
        EXPECT_EQ(session.Codes(), (std::vector<uint32_t>{60, 10, 11, 20, 21, 30, 31, 40, 41, 100, 50, 51}));
        ASSERT_NE(session.Find(INTERNET_STATUS_RESOLVING_NAME), nullptr);
        EXPECT_EQ(session.Find(INTERNET_STATUS_RESOLVING_NAME)->info, std::string("127.0.0.1", 10));
        EXPECT_EQ(session.Find(INTERNET_STATUS_NAME_RESOLVED)->info, std::string("127.0.0.1", 10));
        EXPECT_EQ(Words(session.Find(INTERNET_STATUS_REQUEST_COMPLETE)->info), std::make_pair(1u, 0u));
    }
    {
        SCOPED_TRACE("redirect on the same connection");
        RecordingSession session;
        session.EnableStatusCallback(true);
        auto file = session.OpenURL(server.Url("/moved").c_str());
        EXPECT_EQ(ReadAll(*file), "abc");
        file.reset();
        EXPECT_EQ(session.Codes(),
                  (std::vector<uint32_t>{60, 10, 11, 20, 21, 30, 31, 40, 110, 30, 31, 40, 41, 100, 50, 51}));
        EXPECT_EQ(session.Find(INTERNET_STATUS_REDIRECT)->info, std::string("/a.txt", 7));
    }
    {
        SCOPED_TRACE("refused");
        RecordingSession session;
        session.EnableStatusCallback(true);
        std::string url = "http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()) + "/";
        Failure([&] { session.OpenURL(url.c_str()); });
        std::vector<uint32_t> codes = session.Codes();
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes.front(), 60u);
        EXPECT_EQ(codes.back(), 100u);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 21u), 0); // never connected ...
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 50u), 0); // ... so nothing to close
        EXPECT_EQ(Words(session.events.back().info), std::make_pair(0u, ERROR_INTERNET_CANNOT_CONNECT));
    }
    {
        SCOPED_TRACE("callbacks off");
        RecordingSession session;
        auto file = session.OpenURL(server.Url("/a.txt").c_str());
        ReadAll(*file);
        file.reset();
        EXPECT_TRUE(session.events.empty());
    }
}

TEST_F(HttpSessionTest, NextRequestsReuseTheKeptAliveConnection)
{
    server.AddFile("a.txt", "abc");
    server.AddFile("b.txt", "bcd");
    const std::vector<uint32_t> fresh{60, 10, 11, 20, 21, 30, 31, 40, 41, 100, 50, 51};
    const std::vector<uint32_t> reused{60, 30, 31, 40, 41, 100, 50, 51};
    {
        RecordingSession session;
        session.EnableStatusCallback(true);
        struct Case
        {
            const char* path;
            const char* content;
            const std::vector<uint32_t>& codes;
        } cases[] = {{"/a.txt", "abc", fresh}, {"/b.txt", "bcd", reused}, {"/a.txt", "abc", reused}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            session.events.clear();
            auto file = session.OpenURL(server.Url(c.path).c_str());
            EXPECT_EQ(ReadAll(*file), c.content);
            file.reset();
            EXPECT_EQ(session.Codes(), c.codes);
        }
        EXPECT_EQ(server.ConnectionCount(), 1);
    }
    {
        SCOPED_TRACE("another session connects anew");
        RecordingSession session;
        session.EnableStatusCallback(true);
        auto file = session.OpenURL(server.Url("/a.txt").c_str());
        EXPECT_EQ(ReadAll(*file), "abc");
        file.reset();
        EXPECT_EQ(session.Codes(), fresh);
        EXPECT_EQ(server.ConnectionCount(), 2);
    }
}

// A session serves its requests one after another on the same curl handles: what one
// request asked for (its headers, a body-less info request) is not asked again by the next.
TEST_F(HttpSessionTest, ARequestsOwnHeadersDoNotCarryOverToTheNext)
{
    server.AddFile("a.txt", "abcdef");
    CInternetSession session;
    const std::string range = "Range: bytes=4-\r\n";
    struct Case
    {
        const char* headers;
        uint32_t status;
        const char* body;
    } cases[] = {{range.c_str(), 206, "ef"}, {nullptr, 200, "abcdef"}, {range.c_str(), 206, "ef"},
                 {nullptr, 200, "abcdef"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto file = session.OpenURL(server.Url("/a.txt").c_str(), 1, 0, c.headers,
                                    c.headers != nullptr ? static_cast<uint32_t>(std::strlen(c.headers)) : 0);
        auto* http = dynamic_cast<CHttpFile*>(file.get());
        ASSERT_NE(http, nullptr);
        uint32_t status = 0;
        EXPECT_TRUE(http->QueryInfoStatusCode(status));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(ReadAll(*file), c.body);
    }
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_F(HttpSessionTest, AFailedOrUnfinishedRequestDoesNotSpoilTheNext)
{
    CInternetSession::SetDefaultTimeouts(2, 1);
    const std::string big = Pattern(3 * 1024 * 1024);
    server.AddFile("good.txt", "good");
    server.AddFile("cut.bin", big);
    server.AddFile("short.bin", Pattern(1000));
    server.AddFile("long.bin", Pattern(5000));
    server.AddFile("stall.bin", Pattern(1000));
    server.AddFile("big.bin", big);
    server.AddFile("slow.bin", Pattern(200000));
    HttpTestServer::Fault cut, overstated, understated, stall, slow, broken;
    cut.cutAfter = 100000;
    overstated.contentLength = 5000; // announces more than it sends
    understated.contentLength = 100; // sends more than it announces
    stall.stall = true;
    slow.rate = 40000;
    broken.status = 500;
    server.SetFault("/cut.bin", cut);
    server.SetFault("/short.bin", overstated);
    server.SetFault("/long.bin", understated);
    server.SetFault("/stall.bin", stall);
    server.SetFault("/slow.bin", slow);
    server.SetFault("/broken", broken);

    enum class Then { ReadToEnd, CloseAtOnce, CloseMidBody, Abort };
    struct Case
    {
        const char* path;
        Then then;
        uint32_t error; // the failure reading to the end meets, 0 for none
    } cases[] = {
        {"/cut.bin", Then::ReadToEnd, ERROR_INTERNET_CONNECTION_ABORTED},
        {"/short.bin", Then::ReadToEnd, ERROR_INTERNET_CONNECTION_ABORTED},
        {"/long.bin", Then::ReadToEnd, 0},
        {"/long.bin", Then::ReadToEnd, 0}, // its stray bytes reach the connection early or late
        {"/long.bin", Then::ReadToEnd, 0},
        {"/stall.bin", Then::ReadToEnd, ERROR_INTERNET_TIMEOUT},
        {"/broken", Then::ReadToEnd, 0},
        {"/big.bin", Then::CloseAtOnce, 0},
        {"/big.bin", Then::CloseMidBody, 0},
        {"/slow.bin", Then::Abort, ERROR_INTERNET_OPERATION_CANCELLED},
    };
    std::atomic<bool> stop{false};
    CInternetSession session;
    session.SetAbortFlag(&stop);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = session.OpenURL(server.Url(c.path).c_str());
        char buf[4096];
        switch (c.then) {
        case Then::ReadToEnd:
            if (c.error != 0)
                EXPECT_EQ(Failure([&] { ReadAll(*file); }).m_dwError, c.error);
            else
                EXPECT_NO_THROW(ReadAll(*file));
            break;
        case Then::CloseAtOnce:
            break;
        case Then::CloseMidBody:
            for (int i = 0; i < 10; ++i)
                EXPECT_GT(file->Read(buf, 4095), 0u);
            break;
        case Then::Abort: {
            EXPECT_GT(file->Read(buf, 4095), 0u);
            stop = true;
            EXPECT_EQ(Failure([&] { ReadAll(*file); }).m_dwError, c.error);
            stop = false;
            break;
        }
        }
        file.reset();

        auto next = session.OpenURL(server.Url("/good.txt").c_str());
        auto* http = dynamic_cast<CHttpFile*>(next.get());
        ASSERT_NE(http, nullptr);
        uint32_t status = 0;
        EXPECT_TRUE(http->QueryInfoStatusCode(status));
        EXPECT_EQ(status, 200u);
        EXPECT_EQ(ReadAll(*next), "good");
    }
    EXPECT_EQ(server.RequestCount("/good.txt"), static_cast<int>(std::size(cases)));
}

TEST_F(HttpSessionTest, RequestsOpenAtOnceUseAConnectionEach)
{
    const std::string a = Pattern(50000), b = Pattern(200000).substr(7);
    server.AddFile("a.bin", a);
    server.AddFile("b.bin", b);
    HttpTestServer::Fault slow; // still coming while the other request runs
    slow.chunkSize = 10000;
    slow.chunkDelay = 0.04;
    server.SetFault("/a.bin", slow);
    CInternetSession session;
    auto first = session.OpenURL(server.Url("/a.bin").c_str());
    auto second = session.OpenURL(server.Url("/b.bin").c_str());
    char buf[10];
    ASSERT_EQ(first->Read(buf, sizeof buf), sizeof buf);
    EXPECT_EQ(ReadAll(*second), b);
    EXPECT_EQ(std::string(buf, sizeof buf) + ReadAll(*first), a);
    first.reset();
    second.reset();
    EXPECT_EQ(server.ConnectionCount(), 2);

    // Both connections wait in the pool; the next requests take them.
    auto third = session.OpenURL(server.Url("/a.bin").c_str());
    auto fourth = session.OpenURL(server.Url("/b.bin").c_str());
    EXPECT_EQ(ReadAll(*fourth), b);
    EXPECT_EQ(ReadAll(*third), a);
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST_F(HttpSessionTest, SessionsOnTwoThreadsKeepToTheirOwnConnections)
{
    constexpr int kFiles = 20;
    std::vector<std::string> contents;
    for (int i = 0; i < kFiles; ++i) {
        contents.push_back(Pattern(20000 + 997 * i).substr(i));
        server.AddFile("f" + std::to_string(i) + ".bin", contents.back());
    }
    std::atomic<int> wrong{0};
    auto fetchAll = [&](int offset) {
        try {
            CInternetSession session;
            for (int n = 0; n < kFiles; ++n) {
                int i = (n + offset) % kFiles;
                auto file = session.OpenURL(server.Url("/f" + std::to_string(i) + ".bin").c_str());
                if (ReadAll(*file) != contents[i])
                    ++wrong;
            }
        } catch (...) {
            ++wrong;
        }
    };
    std::thread one(fetchAll, 0);
    std::thread two(fetchAll, kFiles / 2);
    one.join();
    two.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(server.RequestCount("/f0.bin"), 2);
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST_F(HttpSessionTest, HttpsRefusesAnUntrustedCertificate)
{
    TempFolder keys;
    std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                          " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
                          " -keyout '" + keys.PathOf("key.pem") + "' -out '" + keys.PathOf("cert.pem") +
                          "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    HttpTestServer tls(keys.PathOf("cert.pem"), keys.PathOf("key.pem"));
    tls.AddFile("a.txt", "secret page");
    CInternetSession session;
    CInternetException e = Failure([&] { session.OpenURL(tls.Url("/a.txt").c_str()); });
    EXPECT_EQ(e.m_dwError, ERROR_INTERNET_INVALID_CA) << e.Message();
    EXPECT_EQ(tls.RequestCount("/a.txt"), 0);
}

} // namespace
