#include "platform/ipc/IncomingRequest.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

#include "platform/sys/Diagnostics.h"

namespace {

constexpr size_t kHeadBytes = sizeof(ipc::RequestHeader);
// Where the private messages of programs end (the range above is the system's).
constexpr UINT kFirstSystemPrivate = 0xC000;

bool WellFormed(const ipc::RequestHeader& head)
{
    return head.magic == ipc::kRequestMagic && (head.flags & ~ipc::kFlagPosted) == 0 &&
           head.cbData <= ipc::kMaxCopyData && (head.cbData == 0 || head.message == WM_COPYDATA);
}

} // namespace

IncomingRequest::Progress IncomingRequest::Current() const
{
    if (m_broken)
        return Progress::Broken;
    if (m_got < kHeadBytes || m_got - kHeadBytes < m_data.size())
        return Progress::Waiting;
    return Progress::Complete;
}

unsigned char* IncomingRequest::Room(size_t& want)
{
    if (m_got < kHeadBytes) {
        want = kHeadBytes - m_got;
        return reinterpret_cast<unsigned char*>(&m_head) + m_got;
    }
    size_t dataGot = m_got - kHeadBytes;
    want = m_data.size() - dataGot;
    return m_data.data() + dataGot;
}

IncomingRequest::Progress IncomingRequest::Received(size_t n)
{
    m_got += n;
    if (m_got == kHeadBytes) {
        if (!WellFormed(m_head)) {
            m_broken = true;
        } else {
            try {
                m_data.resize(m_head.cbData);
            } catch (...) {
                m_broken = true;
            }
        }
    }
    return Current();
}

IncomingRequest::Progress IncomingRequest::ReadFrom(int fd)
{
    for (;;) {
        Progress progress = Current();
        if (progress != Progress::Waiting)
            return progress;
        size_t want = 0;
        unsigned char* p = Room(want);
        ssize_t n = recv(fd, p, want, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Progress::Waiting;
        if (n <= 0) {
            m_broken = true;
            return Progress::Broken;
        }
        Received(static_cast<size_t>(n));
    }
}

ipc::Reply IncomingRequest::Deliver(const WindowRegistry::Endpoint& target)
{
    const ipc::RequestHeader& head = m_head;
    bool posted = (head.flags & ipc::kFlagPosted) != 0;
    ipc::Reply reply{ipc::kReplyMagic, 0, 0};
    // WM_COMMAND's lParam names the sender's control, which means nothing in this process.
    const LPARAM lParam = head.message == WM_COMMAND ? 0 : static_cast<LPARAM>(head.lParam);
    try {
        if (!SafeFromOutside(head.message)) {
            Diagnostics::Printf("window endpoint: refused message %u from another program", head.message);
        } else if (posted) {
            // The bytes of WM_COPYDATA cannot outlive this call, so it is never queued.
            if (head.message != WM_COPYDATA)
                reply.delivered = target.post(head.message, static_cast<WPARAM>(head.wParam), lParam) ? 1 : 0;
        } else if (head.message == WM_COPYDATA) {
            // wParam, the sender's window handle, means nothing in this process.
            COPYDATASTRUCT cds{static_cast<uintptr_t>(head.dwData), head.cbData,
                               m_data.empty() ? nullptr : m_data.data()};
            reply.result = target.send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
            reply.delivered = 1;
        } else {
            reply.result = target.send(head.message, static_cast<WPARAM>(head.wParam), lParam);
            reply.delivered = 1;
        }
    } catch (...) {
        reply = ipc::Reply{ipc::kReplyMagic, 0, 0};
    }
    return reply;
}

// Every other message (painting with a device context, sizing, mouse input, a window's own
// life: made, timed, destroyed) carries a pointer or acts on the window's own state, and
// would crash it or confuse it when it came from outside. Private messages (WM_USER and up)
// carry numbers only, by the contract of the registry.
bool IncomingRequest::SafeFromOutside(UINT message)
{
    return message == WM_COPYDATA || message == WM_CLOSE || message == WM_COMMAND || message == kWindowOpMessage ||
           (message >= WM_USER && message < kFirstSystemPrivate);
}
