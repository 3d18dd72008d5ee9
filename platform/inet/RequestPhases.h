#pragma once
// Internal to platform/inet.
#include <cstdint>
#include <string>
#include <vector>

// The statuses one request raises on its way, in their order: handle created, resolving
// (with the host name), name resolved (with it), connecting, connected, sending, request
// sent, receiving, response received; each at most once per request. A status that is
// skipped over (curl tells of a later step first) is raised on the way to the later one. A
// request on a kept-alive connection raises no resolving and connecting; a redirect raises
// REDIRECT (with the new location) and the next request's statuses after handle created.
//
// CurlTransfer tells what curl does through the calls below, from curl's callbacks and
// between its calls, on the transfer's thread, and raises the queued statuses once curl has
// returned (Take). No curl and no I/O. Nothing throws: a status that cannot be queued for want
// of memory is dropped.
class RequestPhases
{
public:
    struct Status
    {
        uint32_t code;    // INTERNET_STATUS_*
        std::string info; // the bytes given as the status's info; a text with its NUL
    };

    // host: the server of the request's URL, for the name statuses.
    explicit RequestPhases(std::string host);

    // The request starts: handle created. newConnection: it goes out on a new connection
    // for certain (an FTP connection's first transfer), so resolving is raised at once.
    void Begin(bool newConnection) noexcept;
    // curl is about to look a name up for a new connection.
    void ResolverStarted() noexcept;
    // curl opened a socket for a new connection: the name is resolved, connecting begins.
    // After the request went out (an FTP data connection) it changes nothing.
    void SocketOpened() noexcept;
    // True while curl's timers may tell of resolving or connecting (see TimersShow).
    bool AwaitsConnection() const noexcept;
    // What curl's timers show of a new connection: the name looked up, the connection made.
    void TimersShow(bool lookedUp, bool connectionMade) noexcept;
    // A connection is ready and the request is about to go out. Without a socket opened
    // since the request began it is a kept-alive connection, reused.
    void ConnectionReady() noexcept;
    // A line of the server's answer came (an HTTP header line, an FTP reply line).
    void AnswerLine() noexcept;
    // An HTTP answer's status line came for the request now out.
    void AnswerBegan() noexcept;
    // The answer redirects to location; curl sends the next request there.
    void Redirected(const std::string& location) noexcept;
    // The final answer's headers, its first body bytes or the transfer's clean end are in.
    void Received() noexcept;
    // The request is sent once more, on a new connection to host.
    void Restart(std::string host) noexcept;

    // The statuses queued since the previous call, in their order.
    std::vector<Status> Take() noexcept;

    // A connection was up for the request at some point (the first try's included).
    bool Connected() const { return m_connected; }
    // The latest request went out on a kept-alive connection.
    bool Reused() const { return m_reused; }
    // An answer's status line came back for the latest request.
    bool Answered() const { return m_answered; }

private:
    enum Phase {
        kNone,
        kCreated,
        kResolving,
        kResolved,
        kConnecting,
        kConnected,
        kSending,
        kSent,
        kReceiving,
        kReceived,
    };

    void AdvanceTo(int target) noexcept;
    void Queue(uint32_t code, std::string info) noexcept;

    std::string m_host;
    int m_phase = kNone;
    bool m_connected = false;
    bool m_reused = false;
    bool m_answered = false;
    std::vector<Status> m_pending;
};
