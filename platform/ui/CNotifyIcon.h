#pragma once
#include <memory>
#include <string>

#include "platform/ui/WinTypes.h"

class CWnd;

// A program's icon in the desktop's notification area (the system tray of the X desktop),
// with a tip (also its window's name on the desktop). Mouse actions on the icon are sent to the owner window, on the UI thread, as
// the callback message with wParam the icon id and lParam the mouse message:
// WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK (the second press of a double click, after
// its first press and release), WM_RBUTTONDOWN, WM_RBUTTONUP.
//
// On a desktop without a notification area the icon is not shown: Add still succeeds, says
// so once in the diagnostics, and the icon appears when a notification area starts later.
// The icon goes with Delete or with the object. UI thread only.
class CNotifyIcon
{
public:
    CNotifyIcon();
    ~CNotifyIcon();
    CNotifyIcon(const CNotifyIcon&) = delete;
    CNotifyIcon& operator=(const CNotifyIcon&) = delete;

    // Adds the icon: the image of icon resource nIconResource, the tip text. FALSE when it
    // has been added already or pOwner has no window.
    BOOL Add(CWnd* pOwner, UINT uID, UINT uCallbackMessage, UINT nIconResource, const std::string& tip);
    // Removes the icon; FALSE when there was none.
    BOOL Delete();

    // Whether the desktop has a notification area now.
    static bool DesktopHasNotificationArea();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
