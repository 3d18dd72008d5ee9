#pragma once
#include <cstddef>
#include <vector>

#include "platform/ipc/IpcFrame.h"
#include "platform/ipc/WindowRegistry.h"

// One request from another program to a window of this program, as its bytes come in over
// the request's connection: a RequestHeader, then (WM_COPYDATA only) its cbData bytes. The
// connection's owner reads bytes into Room() as they arrive and reports them to Received(),
// or lets ReadFrom do both; once Complete, Deliver hands the message to the window. Holds no
// socket. UI thread only (Deliver calls the window's handler).
class IncomingRequest
{
public:
    enum class Progress { Waiting, Complete, Broken };

    Progress Current() const;
    // Where the next bytes go, and how many (more than 0) fit there. Only while Waiting.
    unsigned char* Room(size_t& want);
    // Takes n bytes (1 up to the room's size) just placed at Room(). Broken, for good, when
    // the header has come in and is malformed: not a request frame, unknown flags, more than
    // kMaxCopyData bytes, bytes for a message other than WM_COPYDATA, or no memory for them.
    Progress Received(size_t n);
    // Reads what has arrived on the non-blocking socket fd, without waiting. Broken also when
    // the peer has closed (a finder's liveness check connects and closes) or the socket fails.
    Progress ReadFrom(int fd);

    // Hands the complete request to target (callbacks of the window it was sent to) and
    // gives the reply for the sender: delivered 1 with the handler's result for a sent
    // message; for a posted one, delivered as post says and result 0. Delivered 0 when the
    // message is not safe from outside (the window never sees it), when WM_COPYDATA is
    // posted, and when the handler throws. WM_COMMAND's lParam arrives as 0, and WM_COPYDATA
    // as wParam 0 with a block whose lpData points to the bytes (null when there are none),
    // valid during the call.
    ipc::Reply Deliver(const WindowRegistry::Endpoint& target);

    // The messages another program may send or post to a window: those whose parameters are
    // plain numbers or carried bytes (WindowRegistry.h lists them).
    static bool SafeFromOutside(UINT message);

private:
    ipc::RequestHeader m_head{};
    size_t m_got = 0; // bytes received so far: the header's, then the data's
    bool m_broken = false;
    std::vector<unsigned char> m_data;
};
