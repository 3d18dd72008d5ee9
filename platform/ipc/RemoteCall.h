#pragma once
#include "platform/ipc/IpcFrame.h"
#include "platform/ipc/MessageTypes.h"

// The sending end of the registry: one request to another program's window over a new
// connection to its endpoint, and its reply. While the connection waits (the receiver's
// queue is full, it reads slowly, or its handler runs), this program's own windows are
// served, so sends can nest. UI thread only.
class RemoteCall
{
public:
    // Sends (posted: posts) message to hWnd and reads the reply, waiting for it at most
    // timeoutMs (-1: no limit; connecting and writing may take longer). WM_COPYDATA carries
    // the block lParam points to: its code and up to kMaxCopyData bytes, never posted. True
    // when the window took the message, with reply holding its result. False when hWnd is not
    // a handle of another program's window, the block is refused, the window is gone, dies,
    // refuses the message or is not of this user, and when no answer came in time: then
    // *late (when given) is set.
    static bool Transfer(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, bool posted, ipc::Reply& reply,
                         int timeoutMs = -1, bool* late = nullptr);
};
