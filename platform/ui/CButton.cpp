/*
 * A push button whose behaviour depends on the BS_OWNERDRAW style. Plain buttons fall through to
 * CWnd's handling. Owner-drawn ones track their own pressed state, call DrawItem on every paint,
 * and send BN_CLICKED to the parent on a release inside the button.
 */
#include "platform/ui/CButton.h"

#include "platform/ui/CDC.h"
#include "platform/ui/CPaintDC.h"

BOOL CButton::Create(const char* lpszCaption, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(nullptr, lpszCaption, dwStyle, rect, pParentWnd, nID);
}

CWnd::WindowKind CButton::GetWindowKind() const
{
    // An owner-drawn button is made as a container rather than the toolkit's push button, so that
    // DrawItem alone draws it.
    return IsOwnerDraw() ? WindowKind::Container : WindowKind::PushButton;
}

void CButton::DrawItem(DRAWITEMSTRUCT*)
{
}

LRESULT CButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsOwnerDraw())
        return CWnd::DefWindowProc(message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        CPaintDC dc(this);
        DRAWITEMSTRUCT item{ODT_BUTTON, GetDlgCtrlID(), ODA_DRAWENTIRE, m_bPushed ? ODS_SELECTED : 0u,
                            GetSafeHwnd(), &dc, CRect()};
        GetClientRect(&item.rcItem);
        DrawItem(&item);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        m_bPushed = true;
        Invalidate();
        return 0;
    case WM_LBUTTONUP: {
        // A release with no press on this button before it, such as a drag begun elsewhere, sends
        // nothing.
        if (!m_bPushed)
            return 0;
        m_bPushed = false;
        Invalidate();
        CRect client;
        GetClientRect(&client);
        // The coordinates are the signed 16-bit halves of lParam, so a release left of or above
        // the button gives negative values that fail PtInRect, and no click is sent.
        int x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        if (client.PtInRect(x, y) && GetParent())
            GetParent()->SendMessage(WM_COMMAND, (static_cast<WPARAM>(BN_CLICKED) << 16) | (GetDlgCtrlID() & 0xFFFF),
                                     reinterpret_cast<LPARAM>(GetSafeHwnd()));
        return 0;
    }
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
