#pragma once
#include "platform/ui/CWnd.h"

class CDC;

// What an owner-drawn button is asked to draw: the whole button (rcItem) in pDC, pushed
// when itemState has ODS_SELECTED.
struct DRAWITEMSTRUCT
{
    UINT CtlType;
    UINT CtlID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    CDC* pDC;
    CRect rcItem;
};

// A push button: a button of a dialog, or one made with Create. A click sends the parent
// WM_COMMAND with BN_CLICKED in the high word and the id in the low word. With the style
// BS_OWNERDRAW the button draws itself: DrawItem is called whenever it paints, pushed while
// the left button is held down on it; otherwise it is the toolkit's button showing its text.
// UI thread only.
class CButton : public CWnd
{
public:
    BOOL Create(const char* lpszCaption, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd, UINT nID);

    // Owner-drawn buttons: draws the button. The default draws nothing.
    virtual void DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct);

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    WindowKind GetWindowKind() const override;
    bool IsOwnerDraw() const { return (GetStyle() & 0x0F) == BS_OWNERDRAW; }

private:
    bool m_bPushed = false;
};
