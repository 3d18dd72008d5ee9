/*
 * Wraps the non-blocking Unix-socket calls the registry relies on: a monotonic millisecond clock
 * with deadline arithmetic, socket and address setup, and a peer check that reads the connecting
 * process's credentials. MoveAll is the core loop: it moves a fixed byte count and passes each
 * moment the socket is not ready to a caller-supplied wait, which decides whether to keep going.
 * WriteUntil is MoveAll with a wait bounded by a deadline.
 */
#include "platform/ipc/SocketIo.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int64_t SocketIo::NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic, so deadlines are not moved by changes to the wall clock; for example, 5 s and
    // 250000000 ns give 5250.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int SocketIo::RemainingMs(int64_t deadline)
{
    if (deadline < 0)
        return -1;
    // Clamped at 0 so a deadline that has passed never turns into a negative value, which poll
    // would read as no limit.
    return static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
}

UniqueFd SocketIo::NewSocket()
{
    return UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

bool SocketIo::FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs room for the terminating zero that the memset supplies, so a path of sizeof
    // sun_path bytes or more is refused.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

pid_t SocketIo::SameUserPeer(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.uid != geteuid())
        return 0;
    // A pid of 0 means refusal, so a peer whose pid the system does not report counts as refused.
    return cred.pid > 0 ? cred.pid : 0;
}

bool SocketIo::PeerIsSameUser(int fd)
{
    return SameUserPeer(fd) != 0;
}

bool SocketIo::MoveAll(int fd, unsigned char* p, size_t n, bool in, const Wait& wait)
{
    while (n > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t done = in ? recv(fd, p, n, 0) : send(fd, p, n, MSG_NOSIGNAL);
        if (done > 0) {
            p += done;
            n -= static_cast<size_t>(done);
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        // A recv of 0 means the peer closed.
        if (done == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (!wait(static_cast<short>(in ? POLLIN : POLLOUT)))
            return false;
    }
    return true;
}

bool SocketIo::WriteUntil(int fd, const void* buffer, size_t n, int64_t deadline)
{
    // MoveAll only reads from the buffer when sending.
    auto* p = const_cast<unsigned char*>(static_cast<const unsigned char*>(buffer));
    return MoveAll(fd, p, n, false, [fd, deadline](short events) {
        int wait = RemainingMs(deadline);
        // Without this check, a poll of 0 ms would return at once and the loop would spin forever;
        // a deadline of -1 gives an unbounded poll.
        if (wait == 0)
            return false;
        pollfd pfd{fd, events, 0};
        // Any poll failure other than EINTR gives up; otherwise the loop retries the transfer,
        // whose own result decides.
        return poll(&pfd, 1, wait) >= 0 || errno == EINTR;
    });
}
