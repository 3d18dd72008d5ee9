// The updater's fetcher against the local HTTP fixture server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "platform/inet/CInternetSession.h"
#include "platform/inet/InternetDefs.h"
#include "tests/fixtures/HttpTestServer.h"
#include "tests/fixtures/TransferHelpers.h"
#include "updater/transport/CWebGrab.h"
#include "updater/transport/CWebGrabSession.h"
#include "updater/transport/IStatusWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// Turns a string into the char vector that GetFile fills, so bodies can be compared with
// EXPECT_EQ.
std::vector<char> Bytes(const std::string& s)
{
    return std::vector<char>(s.begin(), s.end());
}

// Keeps a copy of every text the fetcher shows, in arrival order, so tests can compare the whole
// sequence.
class RecordingWindow : public IStatusWindow
{
public:
    void ShowStatusText(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// "Read n bytes", with a rate once a second has passed on the wall clock.
bool IsReadText(const std::string& text, long bytes)
{
    // Static so the pattern is compiled once; group 1 is the byte count, and the optional group is
    // the rate with one decimal place.
    static const std::regex form(R"(Read (\d+) bytes( \(\d+\.\d Kb/s\))?)");
    std::smatch m;
    // regex_match needs the whole text to fit the form, so extra words fail; the count must also
    // equal the expected byte total.
    return std::regex_match(text, m, form) && std::stol(m[1]) == bytes;
}

// Each test gets a fresh fixture server and a fresh CWebGrab, so byte counters and kept
// connections do not carry over between tests.
class WebGrabTest : public testing::Test
{
protected:
    // Short timeouts keep a fetch that cannot connect from stalling the test run.
    void SetUp() override { CInternetSession::SetDefaultTimeouts(5, 5); }
    // Puts 60 and 15 back so tests that follow see those values and not the short ones.
    void TearDown() override { CInternetSession::SetDefaultTimeouts(60, 15); }

    HttpTestServer server;
    CWebGrab grab;
};

// Covers an empty body, a tiny one and bodies of several megabytes, all fetched in turn through
// the same CWebGrab.
TEST_F(WebGrabTest, FetchesWholeBodiesAndCountsTheirBytes)
{
    struct Case
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty.bin", ""},
        {"small.txt", "hello"},
        {"big.bin", Pattern(2 * 1024 * 1024 + 3)},
        {"large.bin", Pattern(9 * 1024 * 1024 + 5)}, // reserved with large pages advised
    };
    // A fetcher that has not fetched anything yet reports an empty status.
    EXPECT_EQ(grab.GetLastStatus(), "");
    uint32_t expectedDown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.AddFile(c.name, c.content);
        // The body starts out holding other bytes; the check below shows GetFile replaces them
        // rather than appending.
        std::vector<char> body = Bytes("stale");
        // Seeded with a value the fetch must overwrite with the real length.
        uint32_t fileBytes = 12345;
        ASSERT_TRUE(grab.GetFile(server.Url(std::string("/") + c.name).c_str(), body, nullptr, &fileBytes));
        EXPECT_EQ(body, Bytes(c.content));
        EXPECT_EQ(fileBytes, c.content.size());
        expectedDown += static_cast<uint32_t>(c.content.size());
        // The down size adds up across fetches: after empty.bin and small.txt it is 5, and after
        // big.bin it is 5 + 2097155 = 2097160.
        EXPECT_EQ(grab.GetDownSize(), expectedDown);
        EXPECT_EQ(grab.GetLastStatus(), "");
    }
    // Resetting the counter makes the next count start from zero, so fetching small.txt leaves
    // exactly 5.
    grab.SetDownSize(0);
    std::vector<char> body;
    uint32_t fileBytes = 0;
    ASSERT_TRUE(grab.GetFile(server.Url("/small.txt").c_str(), body, nullptr, &fileBytes));
    EXPECT_EQ(grab.GetDownSize(), 5u);
    // Every request the server logged carries the same fixed second value, the one the fetcher
    // sends.
    for (const auto& request : server.Requests())
        EXPECT_EQ(request.second, "TarvenPlatformDireVadir");
}

// Error answers, including 304 and a 302 with nothing to follow, must report their code and leave
// the caller's body untouched.
TEST_F(WebGrabTest, ErrorAnswerFailsAndLeavesTheBodyAlone)
{
    HttpTestServer::Fault broken, notModified, movedNowhere;
    broken.status = 500;
    notModified.status = 304;
    movedNowhere.status = 302; // without a Location to follow
    server.SetFault("/broken", broken);
    server.SetFault("/not-modified", notModified);
    server.SetFault("/moved-nowhere", movedNowhere);
    server.AddFile("flaky.txt", "finally");
    HttpTestServer::Fault flaky;
    // The first two requests for flaky.txt get 503 and the third gets the file, which is why the
    // table lists three fetches in that order.
    flaky.failFirst = 2;
    flaky.failStatus = 503;
    server.SetFault("/flaky.txt", flaky);

    struct Case
    {
        const char* path;
        bool ok;
        std::string status;
        std::string body;
    } cases[] = {
        {"/missing.txt", false, "HTTP status 404", "keep me"},
        {"/broken", false, "HTTP status 500", "keep me"},
        {"/not-modified", false, "HTTP status 304", "keep me"},
        {"/moved-nowhere", false, "HTTP status 302", "keep me"},
        {"/flaky.txt", false, "HTTP status 503", "keep me"},
        {"/flaky.txt", false, "HTTP status 503", "keep me"},
        {"/flaky.txt", true, "", "finally"}, // a retry gets the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<char> body = Bytes("keep me");
        uint32_t fileBytes = 77;
        uint32_t downBefore = grab.GetDownSize();
        EXPECT_EQ(grab.GetFile(server.Url(c.path).c_str(), body, nullptr, &fileBytes), c.ok);
        EXPECT_EQ(grab.GetLastStatus(), c.status);
        EXPECT_EQ(body, Bytes(c.body));
        // On failure the byte count is set to 0 even though it was seeded with 77.
        EXPECT_EQ(fileBytes, c.ok ? c.body.size() : 0u);
        // Measured as a difference, so a failed fetch must add nothing to the running total kept
        // from earlier cases.
        EXPECT_EQ(grab.GetDownSize() - downBefore, c.ok ? c.body.size() : 0u);
    }
}

// When the connection drops partway through, the bytes already read stay in the body and are
// counted, yet the fetch still fails.
TEST_F(WebGrabTest, CutBodyFailsButKeepsWhatCame)
{
    std::string content = Pattern(50000);
    server.AddFile("cut.bin", content);
    HttpTestServer::Fault cut;
    cut.cutAfter = 20000;
    server.SetFault("/cut.bin", cut);
    std::vector<char> body;
    uint32_t fileBytes = 0;
    EXPECT_FALSE(grab.GetFile(server.Url("/cut.bin").c_str(), body, nullptr, &fileBytes));
    // Exactly the first 20000 bytes of the pattern arrive before the server cuts the body off.
    EXPECT_EQ(body, Bytes(content.substr(0, 20000)));
    EXPECT_EQ(fileBytes, 20000u);
    EXPECT_EQ(grab.GetDownSize(), 20000u);
    // The failure text names the URL, which helps tell which download broke.
    EXPECT_NE(grab.GetLastStatus().find(server.Url("/cut.bin")), std::string::npos) << grab.GetLastStatus();
}

TEST_F(WebGrabTest, RequestsThatCannotBeOpenedFail)
{
    // A local address on a port obtained from TestServer::UnusedPort.
    const std::string closed = "http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()) + "/file.bin";
    struct Case
    {
        std::string url;
        std::string inStatus; // the status text holds this
    } cases[] = {
        {closed, closed},
        {"file:///etc/hostname", "file:///etc/hostname"},
        {"not a url", "not a url"},
        {"http://:80/", "http://:80/"},
        {"http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()) + "/" + std::string(400, 'a'), "http://"},
    };
    // Covers URLs that never produce an answer; the caller's body and the down size must stay as
    // they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<char> body = Bytes("untouched");
        uint32_t fileBytes = 9;
        EXPECT_FALSE(grab.GetFile(c.url.c_str(), body, nullptr, &fileBytes));
        EXPECT_EQ(body, Bytes("untouched"));
        EXPECT_EQ(fileBytes, 0u);
        std::string status = grab.GetLastStatus();
        EXPECT_NE(status.find(c.inStatus), std::string::npos) << status;
        EXPECT_LE(status.size(), 255u); // the error message is cut at 255 characters
    }
    // None of the failed attempts added to the byte counter.
    EXPECT_EQ(grab.GetDownSize(), 0u);
}

// Setting the stop flag from another thread must end a fetch in progress, whether the flag is
// given before or after the session is opened.
TEST_F(WebGrabTest, StopFlagEndsAFetchPromptly)
{
    server.AddFile("slow.bin", Pattern(200000));
    HttpTestServer::Fault slow;
    // Slows the transfer so the flag is set while the body is still coming.
    slow.rate = 4000;
    server.SetFault("/slow.bin", slow);
    const std::string url = server.Url("/slow.bin");

    enum class Order { FlagThenSession, SessionThenFlag };
    for (Order order : {Order::FlagThenSession, Order::SessionThenFlag}) {
        SCOPED_TRACE(order == Order::FlagThenSession ? "flag set first" : "session opened first");
        CWebGrab fetcher;
        std::atomic<bool> stop{false};
        if (order == Order::FlagThenSession) {
            fetcher.SetStopFlag(&stop);
        } else {
            // In this order the session exists before the flag is handed over, so the flag must
            // still reach it.
            ASSERT_TRUE(fetcher.OpenSession(nullptr));
            fetcher.SetStopFlag(&stop);
        }
        Clock::time_point setAt;
        // setAt is written on this thread and read only after join, which orders the write before
        // the read.
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            setAt = Clock::now();
            stop = true;
        });
        std::vector<char> body;
        uint32_t fileBytes = 0;
        bool ok = fetcher.GetFile(url.c_str(), body, nullptr, &fileBytes);
        auto end = Clock::now();
        setter.join();
        EXPECT_FALSE(ok);
        // The fetch must return within half a second of the flag being set.
        EXPECT_LT(std::chrono::duration<double>(end - setAt).count(), 0.5);
        // The partial body is kept, and its length matches the reported byte count.
        EXPECT_EQ(fileBytes, body.size());
        EXPECT_LT(body.size(), 200000u);

        // Later fetches fail at once while the flag stays set.
        auto start = Clock::now();
        // The same URL, with the flag still set, fails quickly instead of starting another
        // download.
        EXPECT_FALSE(fetcher.GetFile(url.c_str(), body, nullptr, &fileBytes));
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.5);
        // The status text reports that the fetch was cancelled.
        EXPECT_NE(fetcher.GetLastStatus().find("cancel"), std::string::npos) << fetcher.GetLastStatus();
    }
}

// Checks the exact sequence of texts the status window gets for a first fetch and then for a
// second one over the same connection.
TEST_F(WebGrabTest, StatusTextsFollowTheFetch)
{
    server.AddFile("abc.txt", "abc");
    RecordingWindow window;
    std::vector<char> body;
    uint32_t fileBytes = 0;
    ASSERT_TRUE(grab.GetFile(server.Url("/abc.txt").c_str(), body, &window, &fileBytes));
    const std::vector<std::string> expected = {
        "",
        "Resolving name for 127.0.0.1",
        "Resolved name for 127.0.0.1",
        "Connecting to socket address ",
        "Connected to socket address",
        "Sending request...",
        "Request sent",
        "Response received",
        "Read 3 bytes",
        "Request complete, dwResult = 00000001, dwError = 00000000",
        "Closing the connection to the server",
        "Connection to the server closed",
        "",
    };
    ASSERT_EQ(window.texts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Index 8 is the read text, which may carry a rate if a second passed, so it is matched
        // against the pattern instead of compared exactly.
        if (i == 8)
            EXPECT_TRUE(IsReadText(window.texts[i], 3)) << window.texts[i];
        else
            EXPECT_EQ(window.texts[i], expected[i]) << i;
    }

    // The next fetch goes over the same, kept-alive connection: nothing to resolve or connect.
    window.texts.clear();
    ASSERT_TRUE(grab.GetFile(server.Url("/abc.txt").c_str(), body, &window, &fileBytes));
    const std::vector<std::string> again = {
        "",
        "Sending request...",
        "Request sent",
        "Response received",
        "Read 3 bytes",
        "Request complete, dwResult = 00000001, dwError = 00000000",
        "Closing the connection to the server",
        "Connection to the server closed",
        "",
    };
    ASSERT_EQ(window.texts.size(), again.size());
    for (size_t i = 0; i < again.size(); ++i) {
        if (i == 4)
            EXPECT_TRUE(IsReadText(window.texts[i], 3)) << window.texts[i];
        else
            EXPECT_EQ(window.texts[i], again[i]) << i;
    }
}

// A redirect is followed to the file, and its callback shows up as the generic "unknown status"
// text with code 110.
TEST_F(WebGrabTest, RedirectShowsAsUnknownStatus)
{
    server.AddFile("abc.txt", "abc");
    HttpTestServer::Fault moved;
    moved.redirect = "/abc.txt";
    server.SetFault("/moved", moved);
    RecordingWindow window;
    std::vector<char> body;
    uint32_t fileBytes = 0;
    ASSERT_TRUE(grab.GetFile(server.Url("/moved").c_str(), body, &window, &fileBytes));
    EXPECT_EQ(body, Bytes("abc"));
    // The redirect is reported exactly once, and the fetch ends with the window cleared to an
    // empty text.
    EXPECT_EQ(std::count(window.texts.begin(), window.texts.end(), "Unknown status: 110"), 1);
    EXPECT_EQ(window.texts.back(), "");
}

// A transfer throttled long enough to pass a second must end with a read text that carries its
// rate.
TEST_F(WebGrabTest, SlowFetchShowsItsRate)
{
    server.AddFile("slow.bin", Pattern(40000));
    HttpTestServer::Fault slow;
    // With 40000 bytes served at this rate, the fetch lasts long enough for a rate to appear.
    slow.rate = 20000;
    server.SetFault("/slow.bin", slow);
    RecordingWindow window;
    std::vector<char> body;
    uint32_t fileBytes = 0;
    ASSERT_TRUE(grab.GetFile(server.Url("/slow.bin").c_str(), body, &window, &fileBytes));
    std::vector<std::string> reads;
    std::copy_if(window.texts.begin(), window.texts.end(), std::back_inserter(reads),
                 [](const std::string& t) { return t.rfind("Read ", 0) == 0; });
    ASSERT_FALSE(reads.empty());
    EXPECT_TRUE(IsReadText(reads.back(), 40000)) << reads.back();
    EXPECT_NE(reads.back().find(" Kb/s)"), std::string::npos) << reads.back();
    long last = 0;
    for (const std::string& text : reads) { // running totals, growing by at most 4095
        // substr(5) skips "Read ", and stol stops at the space before "bytes", which leaves just
        // the running total.
        long total = std::stol(text.substr(5));
        EXPECT_GT(total, last);
        EXPECT_LE(total - last, 4095);
        last = total;
    }
}

TEST_F(WebGrabTest, NullWindowKeepsTheWindowSetBefore)
{
    server.AddFile("abc.txt", "abc");
    const std::string url = server.Url("/abc.txt");
    RecordingWindow first;
    RecordingWindow second;
    std::vector<char> body;
    uint32_t fileBytes = 0;

    ASSERT_TRUE(grab.GetFile(url.c_str(), body, &first, &fileBytes));
    // From the lists above, a first fetch shows 13 texts and a reused connection shows 9, so the
    // first window ends with 13 + 9 = 22 = 2 * 13 - 4.
    size_t shown = first.texts.size();
    ASSERT_TRUE(grab.GetFile(url.c_str(), body, nullptr, &fileBytes));
    // The second fetch reuses the session's connection: four texts fewer (no resolving and
    // connecting), but all of its texts still go to the first window.
    EXPECT_EQ(first.texts.size(), 2 * shown - 4);

    // A new session reports to its own window only.
    ASSERT_TRUE(grab.OpenSession(&second));
    ASSERT_TRUE(grab.GetFile(url.c_str(), body, nullptr, &fileBytes));
    EXPECT_EQ(first.texts.size(), 2 * shown - 4);
    EXPECT_EQ(second.texts.size(), shown); // a new session connects anew
}

// Drives the session's status callback directly with each code and checks both the last status and
// what reaches the window.
TEST(WebGrabSessionTest, StatusCodesBecomeTexts)
{
    const char host[] = "host.example";
    // The first word is read as dwResult and the second as dwError; a length of 8 prints both as
    // eight hex digits, while a length of 4 gives the short text.
    const uint32_t words[2] = {0x12AB, ERROR_INTERNET_CANNOT_CONNECT};
    struct Case
    {
        uint32_t status;
        const void* info;
        uint32_t length;
        const char* text; // null: the text is left as it was
    } cases[] = {
        {INTERNET_STATUS_RESOLVING_NAME, host, sizeof host, "Resolving name for host.example"},
        {INTERNET_STATUS_NAME_RESOLVED, host, sizeof host, "Resolved name for host.example"},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, nullptr, 0, "Connecting to socket address "},
        {INTERNET_STATUS_RECEIVING_RESPONSE, nullptr, 0, nullptr},
        {INTERNET_STATUS_HANDLE_CLOSING, nullptr, 0, nullptr},
        {INTERNET_STATUS_HANDLE_CREATED, nullptr, 0, ""},
        {INTERNET_STATUS_REQUEST_COMPLETE, words, 8, "Request complete, dwResult = 000012AB, dwError = 00002EFD"},
        {INTERNET_STATUS_REQUEST_COMPLETE, words, 4, "Request complete"},
        {INTERNET_STATUS_REDIRECT, "/elsewhere", 11, "Unknown status: 110"},
        {999, nullptr, 0, "Unknown status: 999"},
    };
    RecordingWindow window;
    CWebGrabSession session(&window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Seeds the last status with "before", so cases that leave the text alone can be told
        // apart from cases that set it.
        session.ShowStatus("%s", "before");
        window.texts.clear();
        session.OnStatusCallback(1, c.status, c.info, c.length);
        std::string expected = c.text != nullptr ? c.text : "before";
        EXPECT_EQ(session.GetLastStatus(), expected);
        // The window receives exactly the new text, or nothing when the code is ignored.
        EXPECT_EQ(window.texts, c.text != nullptr ? std::vector<std::string>{expected} : std::vector<std::string>{});
    }

    // The formatted text is 600 x's followed by "-7"; it is cut at 511 characters, so the "-7"
    // never appears.
    session.ShowStatus("%s-%d", std::string(600, 'x').c_str(), 7);
    EXPECT_EQ(session.GetLastStatus(), std::string(511, 'x'));
    window.texts.clear();
    session.ShowText(std::string(600, 'y').c_str()); // a finished text is cut the same way
    EXPECT_EQ(session.GetLastStatus(), std::string(511, 'y'));
    EXPECT_EQ(window.texts, std::vector<std::string>{std::string(511, 'y')});
}

} // namespace
