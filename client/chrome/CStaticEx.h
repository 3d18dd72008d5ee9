#pragma once
#include "platform/ui/CFont.h"
#include "platform/ui/CStatic.h"

// A text label that paints its text in its own colour and font, left and top aligned, over
// its parent's drawing (it paints no background). The owner sets m_crText and creates m_font
// before creating the window; the text changes with SetWindowText. UI thread only.
class CStaticEx : public CStatic
{
public:
    COLORREF m_crText = RGB(0, 0, 0); // black unless the owner sets another colour
    CFont m_font;

protected:
    const AFX_MSGMAP* GetMessageMap() const override;
    static const AFX_MSGMAP messageMap;
    static const AFX_MSGMAP_ENTRY messageEntries[];

    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
};
