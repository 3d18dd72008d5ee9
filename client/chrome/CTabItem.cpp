/*
 * Draws one tab from three cells of the tab image and turns mouse input on it into calls on the
 * owning CTabBar. OnPaint shows the active or inactive cell, while hover and leave draw straight
 * onto the window through DrawCellNow, and only for an inactive tab. A button release asks the
 * strip to activate this tab. The close button asks it to close the tab at m_nIndex, which the
 * strip keeps up to date as tabs move.
 */
#include "client/chrome/CTabItem.h"

#include "client/chrome/CTabBar.h"
#include "platform/sys/ThreadChecker.h"
#include "platform/ui/CPaintDC.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowActions.h"

const AFX_MSGMAP_ENTRY CTabItem::messageEntries[] = {
    {WM_CREATE, 0, ON_MESSAGE_HANDLER(&CTabItem::OnCreate)},
    {WM_PAINT, 0, ON_MESSAGE_HANDLER(&CTabItem::OnPaint)},
    {WM_ERASEBKGND, 0, ON_MESSAGE_HANDLER(&CTabItem::OnEraseBkgnd)},
    {WM_MOUSEMOVE, 0, ON_MESSAGE_HANDLER(&CTabItem::OnMouseMove)},
    {WM_MOUSEHOVER, 0, ON_MESSAGE_HANDLER(&CTabItem::OnMouseHover)},
    {WM_MOUSELEAVE, 0, ON_MESSAGE_HANDLER(&CTabItem::OnMouseLeave)},
    {WM_LBUTTONUP, 0, ON_MESSAGE_HANDLER(&CTabItem::OnLButtonUp)},
    {WM_COMMAND, ID_TAB_CLOSE, ON_MESSAGE_HANDLER(&CTabItem::OnTabClose)},
    {0, 0, nullptr},
};

const AFX_MSGMAP CTabItem::messageMap = {&CWnd::messageMap, messageEntries};

const AFX_MSGMAP* CTabItem::GetMessageMap() const
{
    return &messageMap;
}

void CTabItem::SetSkin(const CRect& rcInactive, const CRect& rcActive, const CRect& rcHover)
{
    m_rcInactive = rcInactive;
    m_rcActive = rcActive;
    m_rcHover = rcHover;
}

BOOL CTabItem::Create(UINT nID, CTabBar* pStrip, const std::string& caption, const CRect& rect)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    if (!CWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, pStrip, nID))
        return FALSE;
    // The font is created before the label window, as CStaticEx requires. For a 176 by 60 tab, the
    // caption takes (4, 10, 158, 60) and the close button (159, 2, 174, 17).
    m_lblCaption.m_font.CreatePointFont(90, "宋体");
    m_lblCaption.Create(caption.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, CaptionRect(rect.Width(), rect.Height()),
                        this, 0xFFFF);
    m_btnClose.Create("x", WS_CHILD | WS_VISIBLE, CloseRect(rect.Width()), this, ID_TAB_CLOSE);
    return TRUE;
}

LRESULT CTabItem::OnCreate(WPARAM, LPARAM)
{
    SetWindowLong(GWL_STYLE, 0);
    return 0;
}

LRESULT CTabItem::OnPaint(WPARAM, LPARAM)
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Repaints never show the hover cell: an inactive tab repainted under the pointer goes back to
    // its inactive cell.
    if (m_pSkin)
        m_pSkin->BlendCell(&dc, client, m_bActive ? m_rcActive : m_rcInactive);
    return 0;
}

LRESULT CTabItem::OnEraseBkgnd(WPARAM wParam, LPARAM)
{
    reinterpret_cast<CDC*>(wParam)->SetBkMode(TRANSPARENT);
    return DefWindowProc(WM_ERASEBKGND, wParam, 0);
}

LRESULT CTabItem::OnMouseMove(WPARAM wParam, LPARAM lParam)
{
    // Tracking stops after each hover or leave notice, so it is armed again on every move, with a
    // 1 ms hover time.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, GetSafeHwnd(), 1};
    TrackMouseEvent(&track);
    return DefWindowProc(WM_MOUSEMOVE, wParam, lParam);
}

void CTabItem::DrawCellNow(const CRect& cell)
{
    CRect client;
    GetClientRect(&client);
    CDC* dc = GetDC();
    if (m_pSkin)
        m_pSkin->BlendCell(dc, client, cell);
    ReleaseDC(dc);
    // The caption and the "x" are children and stay on top of the tab's own drawing.
    m_lblCaption.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    m_btnClose.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

LRESULT CTabItem::OnMouseHover(WPARAM, LPARAM)
{
    // The current tab keeps its active cell while the pointer is over it.
    if (!m_bActive)
        DrawCellNow(m_rcHover);
    return 0;
}

LRESULT CTabItem::OnMouseLeave(WPARAM, LPARAM)
{
    if (!m_bActive)
        DrawCellNow(m_rcInactive);
    return 0;
}

LRESULT CTabItem::OnLButtonUp(WPARAM wParam, LPARAM lParam)
{
    // ActivateTab does nothing when this tab is already current.
    if (m_pStrip)
        m_pStrip->ActivateTab(this);
    return DefWindowProc(WM_LBUTTONUP, wParam, lParam);
}

LRESULT CTabItem::OnTabClose(WPARAM, LPARAM)
{
    // CloseTab deletes this object when it closes the tab, so nothing here touches a member after
    // the call.
    if (m_pStrip)
        m_pStrip->CloseTab(m_nIndex);
    return 0;
}
