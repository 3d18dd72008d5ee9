#include "platform/ui/WindowFunctions.h"

#include "platform/ipc/WindowRegistry.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/MessageLoop.h"

HWND FindWindowA(const char* lpClassName, const char* lpWindowName)
{
    return WindowRegistry::Find(lpClassName, lpWindowName);
}

LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == nullptr)
        return 0;
    // A window of this process is asked first, so that an unknown or stale handle is never
    // looked into; the registry only uses handles it made itself.
    if (CWnd* wnd = CWnd::FromHandle(hWnd))
        return wnd->SendMessage(message, wParam, lParam);
    return WindowRegistry::SendRemote(hWnd, message, wParam, lParam);
}

BOOL PostMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == nullptr)
        return FALSE;
    if (CWnd* wnd = CWnd::FromHandle(hWnd))
        return wnd->PostMessage(message, wParam, lParam);
    return WindowRegistry::PostRemote(hWnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    // The same quit a main window's WM_QUIT posts: it ends the running loops, modal ones
    // first, and then the application's.
    MessageLoop::PostQuit(exitCode);
}
