/*
 * Creates the control as a plain child window and paints its window text itself on WM_PAINT. Every
 * other message passes to CWnd.
 */
#include "platform/ui/CStatic.h"

#include "platform/ui/CPaintDC.h"

BOOL CStatic::Create(const char* lpszText, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(nullptr, lpszText, dwStyle, rect, pParentWnd, nID);
}

LRESULT CStatic::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return CWnd::DefWindowProc(message, wParam, lParam);
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // A transparent background lets the parent's drawing show behind the text.
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(GetWindowText(), client, 0);
    return 0;
}
