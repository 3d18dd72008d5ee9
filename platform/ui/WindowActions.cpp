#include "platform/ui/WindowActions.h"

#include "platform/ui/CWnd.h"
#include "platform/ui/WindowFunctions.h"
#include "platform/ui/WndWidgets.h"

namespace {

// A window of this process is asked directly, another program's through its registry
// endpoint, where the same operation runs on that program's UI thread.
LRESULT Operate(HWND hWnd, WPARAM op, LPARAM arg)
{
    if (!hWnd)
        return 0;
    if (CWnd* wnd = CWnd::FromHandle(hWnd))
        return wnd->DefWindowProc(kWindowOpMessage, op, arg);
    return SendMessageA(hWnd, kWindowOpMessage, op, arg);
}

} // namespace

BOOL IsIconic(HWND hWnd)
{
    return Operate(hWnd, kOpIsIconic, 0) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    return Operate(hWnd, kOpShow, nCmdShow) ? TRUE : FALSE;
}

HWND SetActiveWindow(HWND hWnd)
{
    return Operate(hWnd, kOpForeground, 0) ? hWnd : nullptr;
}

BOOL BringWindowToTop(HWND hWnd)
{
    return Operate(hWnd, kOpForeground, 0) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hWnd)
{
    return Operate(hWnd, kOpForeground, 0) ? TRUE : FALSE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* lpEventTrack)
{
    CWnd* wnd = lpEventTrack ? CWnd::FromHandle(lpEventTrack->hwndTrack) : nullptr;
    if (!wnd)
        return FALSE;
    WndWidgets::Track(*wnd, lpEventTrack->dwFlags, lpEventTrack->dwHoverTime);
    return TRUE;
}
