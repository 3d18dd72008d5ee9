#include "platform/ui/WindowActions.h"

#include <set>

#include "platform/ipc/WindowRegistry.h"
#include "platform/sys/Diagnostics.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/NativeWindow.h"

namespace {

// A window operation is quick; a program that does not answer one in this time is frozen,
// and its caller (a second start of the client, for one) must not wait for it for good.
constexpr int kOperationAnswerMs = 5000;

// Other programs' windows that did not answer in time. Handles of other programs' windows
// stay valid for the life of the process, so they are never reused for another window.
std::set<HWND>& HungWindows()
{
    static std::set<HWND> hung;
    return hung;
}

// A window of this process is asked directly, another program's through its registry
// endpoint, where the same operation runs on that program's UI thread.
LRESULT Operate(HWND hWnd, WPARAM op, LPARAM arg)
{
    if (!hWnd)
        return 0;
    if (CWnd* wnd = CWnd::FromHandle(hWnd))
        return wnd->DefWindowProc(kWindowOpMessage, op, arg);
    if (HungWindows().count(hWnd) != 0)
        return 0;
    LRESULT result = 0;
    bool late = false;
    if (!WindowRegistry::SendRemoteWithin(hWnd, kWindowOpMessage, op, arg, kOperationAnswerMs, result, late) &&
        late) {
        HungWindows().insert(hWnd);
        Diagnostics::Printf("another program's window did not answer within %d ms: it is taken as hung",
                            kOperationAnswerMs);
    }
    return result;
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

BOOL IsHungAppWindow(HWND hWnd)
{
    return hWnd != nullptr && HungWindows().count(hWnd) != 0 ? TRUE : FALSE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* lpEventTrack)
{
    CWnd* wnd = lpEventTrack ? CWnd::FromHandle(lpEventTrack->hwndTrack) : nullptr;
    if (!wnd)
        return FALSE;
    wnd->GetNative().Track(lpEventTrack->dwFlags, lpEventTrack->dwHoverTime);
    return TRUE;
}
