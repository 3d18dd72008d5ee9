#include "platform/ipc/RemoteCall.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <string>

#include "platform/ipc/EndpointDiscovery.h"
#include "platform/ipc/LocalEndpoints.h"
#include "platform/ipc/SocketIo.h"
#include "platform/ipc/WindowHandle.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/UniqueFd.h"

namespace {

// A listener whose connection queue stays full this long counts as gone.
constexpr int kConnectRetryMs = 5000;
constexpr int kConnectPauseMs = 20;

// Sends all n bytes, serving this program's windows while the receiver is slow to read.
bool WriteServing(int fd, const void* buffer, size_t n)
{
    auto* p = const_cast<unsigned char*>(static_cast<const unsigned char*>(buffer));
    return SocketIo::MoveAll(fd, p, n, false, [fd](short events) {
        return (LocalEndpoints::WaitServing(fd, events, -1) & POLLOUT) != 0;
    });
}

// Reads exactly n bytes, serving this program's windows while the receiver's handler runs,
// until the deadline (-1: none). False when the receiver closes or dies first, and when the
// deadline passes (then *late is set).
bool ReadServing(int fd, void* buffer, size_t n, int64_t deadline, bool* late)
{
    return SocketIo::MoveAll(fd, static_cast<unsigned char*>(buffer), n, true, [fd, deadline, late](short events) {
        short got = LocalEndpoints::WaitServing(fd, events, SocketIo::RemainingMs(deadline));
        if (got == 0)
            *late = true;
        return got != 0 && got != POLLERR;
    });
}

// Connects to another program's endpoint, serving this program's windows while its queue
// is full. Invalid on failure.
UniqueFd ConnectServing(const std::string& path)
{
    sockaddr_un addr{};
    if (!SocketIo::FillAddress(path, addr))
        return UniqueFd();
    UniqueFd fd = SocketIo::NewSocket();
    if (!fd)
        return fd;
    int64_t deadline = SocketIo::NowMs() + kConnectRetryMs;
    for (;;) {
        if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || SocketIo::NowMs() >= deadline)
            return UniqueFd();
        LocalEndpoints::WaitServing(-1, 0, kConnectPauseMs);
    }
}

} // namespace

bool RemoteCall::Transfer(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, bool posted, ipc::Reply& reply,
                          int timeoutMs, bool* late)
{
    bool lateHere = false;
    if (late == nullptr)
        late = &lateHere;
    *late = false;
    const int64_t deadline = timeoutMs < 0 ? -1 : SocketIo::NowMs() + timeoutMs;
    if (!EndpointDiscovery::IsRemote(hWnd))
        return false;
    ipc::RequestHeader head{ipc::kRequestMagic, posted ? ipc::kFlagPosted : 0, message, 0,
                            static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam), 0};
    const void* data = nullptr;
    if (message == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (posted || cds == nullptr || cds->cbData > ipc::kMaxCopyData ||
            (cds->cbData != 0 && cds->lpData == nullptr))
            return false;
        head.wParam = 0;
        head.lParam = 0;
        head.dwData = static_cast<uint64_t>(cds->dwData);
        head.cbData = cds->cbData;
        data = cds->lpData;
    }
    UniqueFd conn = ConnectServing(hWnd->endpoint);
    if (!conn)
        return false;
    if (!SocketIo::PeerIsSameUser(conn.get())) {
        Diagnostics::Output("window endpoint: not sent, another user's program listens there");
        return false;
    }
    if (!WriteServing(conn.get(), &head, sizeof head) ||
        (head.cbData != 0 && !WriteServing(conn.get(), data, head.cbData)))
        return false;
    if (!ReadServing(conn.get(), &reply, sizeof reply, deadline, late) || reply.magic != ipc::kReplyMagic)
        return false;
    return reply.delivered == 1;
}
