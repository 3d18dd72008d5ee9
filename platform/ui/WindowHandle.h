#pragma once
// Internal to platform/ui: what a window handle stands for.
#include <string>

class CWnd;

struct HWND__
{
    CWnd* pLocal = nullptr; // a window of this process
    std::string endpoint;   // or: the socket of another program's window
};
