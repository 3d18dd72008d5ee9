#pragma once
#include <functional>
#include <string>

#include "platform/ipc/WindowRegistry.h"

// This program's registered windows: their endpoints (a listening socket and an info file
// each, EndpointInfo.h), and the connections to them whose requests are still coming in.
// Both are served from the GLib main loop, by recursive sources so that a handler running
// a nested loop (a modal dialog) still takes messages, and from WaitServing while this
// program waits on another. A connection's request is read as its bytes arrive; one that has
// not come in full after 3 s is dropped unanswered, and a peer process gets at most 16
// connections at a time. The files of the endpoints are removed when the program ends
// normally. UI thread only: the thread that uses the registry first.
class LocalEndpoints
{
public:
    // The registry's Register, Unregister and UpdateCaption (WindowRegistry.h), for a key and
    // an endpoint with both callbacks set.
    static bool Add(const void* key, WindowRegistry::Endpoint endpoint, const std::string& className,
                    const std::string& caption);
    static void Remove(const void* key);
    static void SetCaption(const void* key, const std::string& caption);

    // The handle of the first window of this program (in order of registration) with a
    // handle whose class name and caption pass matches; null when none.
    using Matches = std::function<bool(const std::string& className, const std::string& caption)>;
    static HWND Find(const Matches& matches);
    // Whether socketPath is the endpoint of a window of this program.
    static bool Owns(const std::string& socketPath);

    // Waits until fd (ignored when negative) reports one of events, an error or a hang-up,
    // serving connections to this program's windows meanwhile (their handlers run inside).
    // timeoutMs < 0: no limit. Returns fd's revents; 0 on time-out, POLLERR when the wait
    // itself fails.
    static short WaitServing(int fd, short events, int timeoutMs);

    // Whether the calling thread is the registry's UI thread; the first call makes it so.
    // Any thread.
    static bool OnUiThread();
};
