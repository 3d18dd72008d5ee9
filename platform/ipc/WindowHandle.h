#pragma once
// Internal to the window layer (platform/ui) and the registry: what a window handle stands
// for. The registry makes the handles of other programs' windows; the layer, its own.
#include <string>

class CWnd;

struct HWND__
{
    CWnd* pLocal = nullptr; // a window of this process
    std::string endpoint;   // or: the socket of another program's window
};
