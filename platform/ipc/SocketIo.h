#pragma once
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/sys/UniqueFd.h"

// The socket calls of the window registry: Unix stream sockets, non-blocking and closed on
// exec, between programs of the same user, and the clock their deadlines count on. A
// deadline is a time of NowMs(); -1 stands for none. No state; any thread.
class SocketIo
{
public:
    // Milliseconds of the monotonic clock.
    static int64_t NowMs();
    // The time left until deadline, 0 when it has passed; -1 for no deadline.
    static int RemainingMs(int64_t deadline);

    // A new non-blocking socket; invalid on failure.
    static UniqueFd NewSocket();
    // The address of the socket at path; false when path is empty or too long for one.
    static bool FillAddress(const std::string& path, sockaddr_un& addr);
    // The process at the other end of the connected socket fd when it runs as this user;
    // 0 otherwise (and when the system does not say).
    static pid_t SameUserPeer(int fd);
    static bool PeerIsSameUser(int fd);

    // Blocks until fd is ready for events (POLLIN or POLLOUT); false to give up.
    using Wait = std::function<bool(short events)>;
    // Moves exactly n bytes over the non-blocking socket fd, receiving into p when in is set,
    // else sending from it; wait is called whenever the socket is not ready. False when wait
    // gives up, the peer closes or the socket fails (then part of the bytes may have moved).
    static bool MoveAll(int fd, unsigned char* p, size_t n, bool in, const Wait& wait);
    // Sends all n bytes of buffer before the deadline; false otherwise.
    static bool WriteUntil(int fd, const void* buffer, size_t n, int64_t deadline);
};
