#pragma once
#include <memory>

#include "platform/ui/WinTypes.h"

class CWnd;

// A popup menu of plain text items, over the toolkit's menu. UI thread only.
class CMenu
{
public:
    CMenu();
    ~CMenu(); // destroys the menu
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Makes an empty menu (a menu made before is destroyed first).
    BOOL CreatePopupMenu();
    // Adds an item at the bottom: MF_STRING with the command id nIDNewItem and the text
    // lpszNewItem. FALSE when there is no menu.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem);
    // Shows the menu with its top-left corner at x, y (screen pixels; moved to stay on the
    // screen) and returns when it closes, having handled the program's messages meanwhile.
    // The item chosen, if any, is then posted to pWnd as WM_COMMAND with its id. nFlags is
    // not used: default alignment, items chosen with the left button. FALSE when there is
    // no menu or the desktop did not show it.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd);
    BOOL DestroyMenu();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Where the mouse pointer is on the screen. FALSE without a display.
BOOL GetCursorPos(POINT* lpPoint);
