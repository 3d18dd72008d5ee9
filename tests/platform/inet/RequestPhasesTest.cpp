// The statuses a request raises as curl tells of its steps: their order, each once, none for
// what a kept-alive connection skips, and a redirect's next request raising its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/inet/InternetDefs.h"
#include "platform/inet/RequestPhases.h"

namespace {

constexpr uint32_t kCreated = INTERNET_STATUS_HANDLE_CREATED;
constexpr uint32_t kResolving = INTERNET_STATUS_RESOLVING_NAME;
constexpr uint32_t kResolved = INTERNET_STATUS_NAME_RESOLVED;
constexpr uint32_t kConnecting = INTERNET_STATUS_CONNECTING_TO_SERVER;
constexpr uint32_t kConnected = INTERNET_STATUS_CONNECTED_TO_SERVER;
constexpr uint32_t kSending = INTERNET_STATUS_SENDING_REQUEST;
constexpr uint32_t kSent = INTERNET_STATUS_REQUEST_SENT;
constexpr uint32_t kReceiving = INTERNET_STATUS_RECEIVING_RESPONSE;
constexpr uint32_t kReceived = INTERNET_STATUS_RESPONSE_RECEIVED;
constexpr uint32_t kRedirect = INTERNET_STATUS_REDIRECT;

// A status as the test writes it: the text its info holds (given with its NUL), or none.
struct Expected
{
    Expected(uint32_t code, std::string info = {}) : code(code), info(std::move(info)) {}
    uint32_t code;
    std::string info;
    bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& e)
{
    return out << e.code << (e.info.empty() ? "" : " " + e.info);
}

std::vector<Expected> Raised(RequestPhases& phases)
{
    std::vector<Expected> raised;
    for (const RequestPhases::Status& s : phases.Take()) {
        std::string info = s.info;
        if (!info.empty()) {
            EXPECT_EQ(info.back(), '\0') << s.code << ": a text's info ends with its NUL";
            info.pop_back();
        }
        raised.emplace_back(s.code, info);
    }
    return raised;
}

TEST(RequestPhases, StatusesFollowCurlsStepsInOrderEachOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(RequestPhases&)> steps;
        std::vector<Expected> raised;
        bool connected, reused, answered;
    } cases[] = {
        {"new connection",
         [](RequestPhases& p) {
             p.Begin(false);
             p.ResolverStarted();
             p.SocketOpened();
             p.TimersShow(true, true);
             p.ConnectionReady();
             p.AnswerLine();
             p.AnswerBegan();
             p.Received();
         },
         {kCreated, {kResolving, "a.example"}, {kResolved, "a.example"}, kConnecting, kConnected, kSending, kSent,
          kReceiving, kReceived},
         true, false, true},
        {"kept-alive connection: nothing resolved or connected",
         [](RequestPhases& p) {
             p.Begin(false);
             p.ConnectionReady();
             p.AnswerLine();
             p.Received();
         },
         {kCreated, kSending, kSent, kReceiving, kReceived}, true, true, false},
        {"an FTP connection's first transfer resolves at once",
         [](RequestPhases& p) {
             p.Begin(true);
             p.AnswerLine(); // the server's greeting: the request is not out yet
             p.SocketOpened();
             p.ConnectionReady();
         },
         {kCreated, {kResolving, "a.example"}, {kResolved, "a.example"}, kConnecting, kConnected, kSending}, true,
         false, false},
        {"curl's timers tell what no callback did",
         [](RequestPhases& p) {
             p.Begin(false);
             p.TimersShow(true, true); // before resolving began: not yet theirs to tell
             p.ResolverStarted();
             p.TimersShow(true, false);
             p.TimersShow(true, true);
         },
         {kCreated, {kResolving, "a.example"}, {kResolved, "a.example"}, kConnecting, kConnected}, true, false, false},
        {"sockets and timers after the request went out change nothing",
         [](RequestPhases& p) {
             p.Begin(false);
             p.ConnectionReady();
             p.SocketOpened(); // an FTP data connection
             p.ResolverStarted();
             p.TimersShow(true, true);
         },
         {kCreated, kSending}, true, true, false},
        {"a body without header lines, its end twice",
         [](RequestPhases& p) {
             p.Begin(false);
             p.ConnectionReady();
             p.Received();
             p.AnswerLine();
             p.Received();
         },
         {kCreated, kSending, kSent, kReceiving, kReceived}, true, true, false},
        {"redirect to another server",
         [](RequestPhases& p) {
             p.Begin(false);
             p.ConnectionReady();
             p.AnswerLine();
             p.AnswerBegan();
             p.Redirected("http://b.example:8080/next");
             p.ResolverStarted();
             p.SocketOpened();
             p.ConnectionReady();
             p.AnswerLine();
             p.Received();
         },
         {kCreated, kSending, kSent, kReceiving, {kRedirect, "http://b.example:8080/next"}, {kResolving, "b.example"},
          {kResolved, "b.example"}, kConnecting, kConnected, kSending, kSent, kReceiving, kReceived},
         true, false, false},
        {"redirect on the same server, over the same connection",
         [](RequestPhases& p) {
             p.Begin(false);
             p.ResolverStarted();
             p.SocketOpened();
             p.ConnectionReady();
             p.AnswerLine();
             p.Redirected("/next");
             p.ConnectionReady();
             p.Received();
         },
         {kCreated, {kResolving, "a.example"}, {kResolved, "a.example"}, kConnecting, kConnected, kSending, kSent,
          kReceiving, {kRedirect, "/next"}, kSending, kSent, kReceiving, kReceived},
         true, true, false},
        {"sent once more on a new connection",
         [](RequestPhases& p) {
             p.Begin(false);
             p.ConnectionReady();
             p.AnswerLine();
             p.Restart("a.example");
             p.ResolverStarted();
             p.SocketOpened();
             p.ConnectionReady();
         },
         {kCreated, kSending, kSent, kReceiving, {kResolving, "a.example"}, {kResolved, "a.example"}, kConnecting,
          kConnected, kSending},
         true, false, false},
    };
    for (Case& c : cases) {
        RequestPhases phases("a.example");
        c.steps(phases);
        EXPECT_EQ(Raised(phases), c.raised) << c.name;
        EXPECT_TRUE(phases.Take().empty()) << c.name;
        EXPECT_EQ(phases.Connected(), c.connected) << c.name;
        EXPECT_EQ(phases.Reused(), c.reused) << c.name;
        EXPECT_EQ(phases.Answered(), c.answered) << c.name;
    }
}

// Statuses are taken in pieces as curl returns; a request that never got a connection tells so.
TEST(RequestPhases, TakenInPiecesKeepTheirOrderAndNoConnectionIsToldOfNone)
{
    RequestPhases phases("a.example");
    phases.Begin(false);
    phases.ResolverStarted();
    EXPECT_EQ(Raised(phases), (std::vector<Expected>{kCreated, {kResolving, "a.example"}}));
    phases.SocketOpened();
    EXPECT_EQ(Raised(phases), (std::vector<Expected>{{kResolved, "a.example"}, kConnecting}));
    EXPECT_FALSE(phases.Connected()); // refused: the session raises no closing for it
    EXPECT_TRUE(phases.AwaitsConnection());
}

} // namespace
