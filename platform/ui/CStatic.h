#pragma once
#include "platform/ui/CWnd.h"

// A static text control: a label of a dialog (GetDlgItem gives one), or one made with
// Create, which only draws (the mouse goes to the window beneath) and paints its text in
// black with the default font, left and top aligned, over its parent's drawing. UI thread
// only.
class CStatic : public CWnd
{
public:
    BOOL Create(const char* lpszText, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd, UINT nID = 0xFFFF);

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    WindowKind GetWindowKind() const override { return WindowKind::Passive; }
};
