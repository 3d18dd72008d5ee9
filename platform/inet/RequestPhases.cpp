/*
 * Turns the events a transfer reports into the session's status codes, in order, and queues them
 * for Take to hand over. The phase is an index into the codes table and AdvanceTo only moves it
 * forward, raising every code between the current phase and the target. This way a missed event
 * still yields the statuses in between. Redirected and Restart set the phase back to kCreated for
 * the next request on the same handle. A status whose queueing fails is dropped, so every method
 * stays noexcept.
 */
#include "platform/inet/RequestPhases.h"

#include "platform/inet/InternetDefs.h"
#include "platform/inet/InternetUrl.h"

namespace {

// Copies text together with its terminating NUL byte. If allocation fails, the status is raised
// with empty info.
std::string WithNul(const std::string& text) noexcept
{
    try {
        return std::string(text.c_str(), text.size() + 1);
    } catch (...) {
        return {};
    }
}

} // namespace

RequestPhases::RequestPhases(std::string host) : m_host(std::move(host)) {}

void RequestPhases::Begin(bool newConnection) noexcept
{
    // Only a new connection starts resolving; a pooled one has no name look-up.
    AdvanceTo(kCreated);
    if (newConnection)
        AdvanceTo(kResolving);
}

void RequestPhases::ResolverStarted() noexcept
{
    if (m_phase < kSending)
        AdvanceTo(kResolving);
}

void RequestPhases::SocketOpened() noexcept
{
    if (m_phase < kSending)
        AdvanceTo(kConnecting);
}

bool RequestPhases::AwaitsConnection() const noexcept
{
    return m_phase >= kResolving && m_phase < kConnected;
}

void RequestPhases::TimersShow(bool lookedUp, bool connectionMade) noexcept
{
    // Timer readings fill in the statuses that resolver and socket events did not raise, but only
    // while a connection is still awaited.
    if (!AwaitsConnection())
        return;
    if (connectionMade)
        AdvanceTo(kConnected);
    else if (lookedUp)
        AdvanceTo(kConnecting);
}

void RequestPhases::ConnectionReady() noexcept
{
    // Reused means resolving never reached connecting: after Begin(false) the phase is kCreated,
    // so it jumps to kConnected without queueing anything, and only sending is then raised.
    m_reused = m_phase < kConnecting;
    m_answered = false;
    if (m_reused) {
        // Nothing was resolved or connected for it: those statuses are not raised.
        m_phase = kConnected;
        m_connected = true;
    }
    AdvanceTo(kSending);
}

void RequestPhases::AnswerLine() noexcept
{
    // Lines that arrive before the request is being sent do not mark the answer as being received.
    if (m_phase >= kSending)
        AdvanceTo(kReceiving);
}

void RequestPhases::AnswerBegan() noexcept
{
    m_answered = true;
}

void RequestPhases::Redirected(const std::string& location) noexcept
{
    Queue(INTERNET_STATUS_REDIRECT, WithNul(location));
    // A relative Location keeps the current host; only an absolute one replaces it.
    if (location.find("://") != std::string::npos) {
        try {
            m_host = InternetUrl::HostOf(location);
        } catch (...) {
        }
    }
    m_phase = kCreated; // the next request's handle is the same one
}

void RequestPhases::Received() noexcept
{
    AdvanceTo(kReceived);
}

void RequestPhases::Restart(std::string host) noexcept
{
    m_host = std::move(host);
    m_phase = kCreated;
    m_reused = false;
}

std::vector<RequestPhases::Status> RequestPhases::Take() noexcept
{
    std::vector<Status> taken;
    // Swapping leaves the queue empty, so each status is handed over once.
    taken.swap(m_pending);
    return taken;
}

void RequestPhases::AdvanceTo(int target) noexcept
{
    static const uint32_t codes[] = {0,
                                     INTERNET_STATUS_HANDLE_CREATED,
                                     INTERNET_STATUS_RESOLVING_NAME,
                                     INTERNET_STATUS_NAME_RESOLVED,
                                     INTERNET_STATUS_CONNECTING_TO_SERVER,
                                     INTERNET_STATUS_CONNECTED_TO_SERVER,
                                     INTERNET_STATUS_SENDING_REQUEST,
                                     INTERNET_STATUS_REQUEST_SENT,
                                     INTERNET_STATUS_RECEIVING_RESPONSE,
                                     INTERNET_STATUS_RESPONSE_RECEIVED};
    // Ties the table's length to the last phase, so every phase has a code to index.
    static_assert(sizeof codes / sizeof codes[0] == kReceived + 1);
    // Stepping one phase at a time queues each code in between, for example name resolved before
    // connecting when the target lies two phases ahead.
    while (m_phase < target) {
        ++m_phase;
        // Only the two name-resolution statuses carry the host as their info.
        bool named = m_phase == kResolving || m_phase == kResolved;
        Queue(codes[m_phase], named ? WithNul(m_host) : std::string());
        if (m_phase == kConnected)
            m_connected = true;
    }
}

void RequestPhases::Queue(uint32_t code, std::string info) noexcept
{
    // A failed push swallows the allocation error and loses just this status.
    try {
        m_pending.push_back(Status{code, std::move(info)});
    } catch (...) {
    }
}
