/*
 * Draws a skinned owner-drawn button from three cells of a shared image and decides which cell
 * each event shows. Each handler asks a CellOn* method for the cell, which also updates m_nState,
 * and DrawCell blends that cell over the whole client area. A push sets state 2, which holds back
 * the hover cell until a leave resets the state to 1.
 */
#include "client/chrome/CImgBtn.h"

#include "platform/ui/CDC.h"
#include "platform/ui/WindowActions.h"

const AFX_MSGMAP_ENTRY CImgBtn::messageEntries[] = {
    {WM_MOUSEMOVE, 0, ON_MESSAGE_HANDLER(&CImgBtn::OnMouseMove)},
    {WM_MOUSEHOVER, 0, ON_MESSAGE_HANDLER(&CImgBtn::OnMouseHover)},
    {WM_MOUSELEAVE, 0, ON_MESSAGE_HANDLER(&CImgBtn::OnMouseLeave)},
    {WM_ERASEBKGND, 0, ON_MESSAGE_HANDLER(&CImgBtn::OnEraseBkgnd)},
    {0, 0, nullptr},
};

const AFX_MSGMAP CImgBtn::messageMap = {&CWnd::messageMap, messageEntries};

const AFX_MSGMAP* CImgBtn::GetMessageMap() const
{
    return &messageMap;
}

void CImgBtn::SetSkin(const CRect& rcPressed, const CRect& rcNormal, const CRect& rcHover)
{
    m_rcPressed = rcPressed;
    m_rcNormal = rcNormal;
    m_rcHover = rcHover;
}

const CRect* CImgBtn::CellOnDrawItem(UINT itemState)
{
    if (!m_pSkin)
        return nullptr;
    // Example: a push draws the pressed cell and sets 2. A hover then draws nothing. Leaving draws
    // the normal cell and sets 1, so the next hover shows the hover cell again.
    if (itemState & ODS_SELECTED) {
        m_nState = 2;
        return &m_rcPressed;
    }
    return &m_rcNormal;
}

const CRect* CImgBtn::CellOnHover()
{
    return m_pSkin && m_nState == 1 ? &m_rcHover : nullptr;
}

const CRect* CImgBtn::CellOnLeave()
{
    m_nState = 1;
    return m_pSkin ? &m_rcNormal : nullptr;
}

void CImgBtn::DrawCell(const CRect* cell)
{
    if (!cell || !m_pSkin)
        return;
    CRect client;
    GetClientRect(&client);
    CDC* dc = GetDC();
    m_pSkin->BlendCell(dc, client, *cell);
    ReleaseDC(dc);
}

void CImgBtn::DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct)
{
    // A null structure counts as item state 0, which draws the normal cell.
    DrawCell(CellOnDrawItem(lpDrawItemStruct ? lpDrawItemStruct->itemState : 0));
}

LRESULT CImgBtn::OnMouseMove(WPARAM wParam, LPARAM lParam)
{
    // Hover and leave tracking ends after each notification, so it is armed again on every move,
    // with a hover time of 1 ms.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, GetSafeHwnd(), 1};
    TrackMouseEvent(&track);
    return DefWindowProc(WM_MOUSEMOVE, wParam, lParam);
}

LRESULT CImgBtn::OnMouseHover(WPARAM, LPARAM)
{
    DrawCell(CellOnHover());
    return 0;
}

LRESULT CImgBtn::OnMouseLeave(WPARAM, LPARAM)
{
    DrawCell(CellOnLeave());
    return 0;
}

LRESULT CImgBtn::OnEraseBkgnd(WPARAM wParam, LPARAM)
{
    // Returns TRUE without filling anything, so the parent's drawing stays under the cells.
    reinterpret_cast<CDC*>(wParam)->SetBkMode(TRANSPARENT);
    return TRUE;
}
