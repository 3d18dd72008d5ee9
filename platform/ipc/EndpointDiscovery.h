#pragma once
#include <string>

#include "platform/ipc/LocalEndpoints.h"

// Finding the windows of other programs among the endpoints in the per-user folder, and
// clearing away what programs that have ended left there (a killed program cannot remove
// its own files). Hands out the handles of other programs' windows: one per endpoint, kept
// for the life of the process so that a handle stays a valid pointer after its window has
// gone (its hWnd->endpoint names the socket). UI thread only.
class EndpointDiscovery
{
public:
    // The first endpoint in folder, in name order, of a live window of another program whose
    // class name and caption pass matches; null when none. Endpoints of this program's
    // windows are passed over. On the way, removes the files of endpoints whose program has
    // ended and whose socket no longer answers: left-over temporary info files, sockets
    // whose info never got written, and stale endpoints.
    static HWND Find(const std::string& folder, const LocalEndpoints::Matches& matches);
    // Whether hWnd is a handle Find gave for another program's window.
    static bool IsRemote(HWND hWnd);
};
