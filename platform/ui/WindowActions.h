#pragma once
#include "platform/ui/WinTypes.h"

// Acting on a window by its handle, whether it is this program's or another program's
// window found with FindWindowA (the request then travels through the window registry and
// the other program carries it out on its own UI thread). UI thread only. Each returns
// FALSE (null) when the window is gone. Another program's window that does not answer within
// 5 s counts as hung: the call returns FALSE (null), says so in the diagnostics, and later
// calls on that window return FALSE at once until the program ends.

// Whether a top-level window is minimised (also when it was hidden after minimising).
BOOL IsIconic(HWND hWnd);
// A top-level window's show command (SW_*, see CFrameWndEx::ShowWindow); a child's show or
// hide. Returns whether it was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
// Each brings the top-level window to the front and gives it the input focus: the desktop
// has one operation for the three.
HWND SetActiveWindow(HWND hWnd);
BOOL BringWindowToTop(HWND hWnd);
BOOL SetForegroundWindow(HWND hWnd);

// Whether another program's window did not answer one of the calls above in time.
BOOL IsHungAppWindow(HWND hWnd);

// Mouse tracking for a window of this program: TME_HOVER sends WM_MOUSEHOVER once the
// pointer has rested dwHoverTime ms (each call restarts the wait; one message per call),
// TME_LEAVE sends WM_MOUSELEAVE once when it leaves the window (moving onto one of the
// window's own children is not leaving).
struct TRACKMOUSEEVENT
{
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
BOOL TrackMouseEvent(TRACKMOUSEEVENT* lpEventTrack);
