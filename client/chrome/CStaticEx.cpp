/*
 * Paints a label's window text in the owner's colour and font on a transparent background, and
 * puts the device context's previous font back before painting ends.
 */
#include "client/chrome/CStaticEx.h"

#include "platform/ui/CPaintDC.h"

const AFX_MSGMAP_ENTRY CStaticEx::messageEntries[] = {
    {WM_PAINT, 0, ON_MESSAGE_HANDLER(&CStaticEx::OnPaint)},
    {0, 0, nullptr},
};

const AFX_MSGMAP CStaticEx::messageMap = {&CWnd::messageMap, messageEntries};

const AFX_MSGMAP* CStaticEx::GetMessageMap() const
{
    return &messageMap;
}

LRESULT CStaticEx::OnPaint(WPARAM, LPARAM)
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    std::string text = GetWindowText();
    CFont* previous = dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_crText);
    // Format 0 means left and top aligned.
    dc.DrawText(text, client, 0);
    dc.SelectObject(previous);
    return 0;
}
