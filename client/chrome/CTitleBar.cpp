/*
 * Builds the title bar's children and sends its three buttons' commands to the host. The
 * constructor stores the button cells and loads the logo. CreateChildControls makes the disabled
 * logo button, the title label and the three buttons at a placeholder size, and gives the buttons
 * the host's skin. Relayout then sets the title text and moves the bar, with the buttons at its
 * right end.
 */
#include "client/chrome/CTitleBar.h"

#include "platform/sys/ThreadChecker.h"
#include "platform/ui/CDC.h"
#include "platform/ui/MessageLoop.h"

const AFX_MSGMAP_ENTRY CTitleBar::messageEntries[] = {
    {WM_COMMAND, ID_TITLE_X, ON_MESSAGE_HANDLER(&CTitleBar::OnTitleX)},
    {WM_COMMAND, ID_TITLE_MIN, ON_MESSAGE_HANDLER(&CTitleBar::OnTitleMin)},
    {WM_COMMAND, ID_TITLE_UPDATE, ON_MESSAGE_HANDLER(&CTitleBar::OnTitleUpdate)},
    // Neither drags nor maximises the window.
    {WM_LBUTTONDOWN, 0, ON_MESSAGE_HANDLER(&CTitleBar::OnTakeClick)},
    {WM_LBUTTONDBLCLK, 0, ON_MESSAGE_HANDLER(&CTitleBar::OnTakeClick)},
    {WM_ERASEBKGND, 0, ON_MESSAGE_HANDLER(&CTitleBar::OnEraseBkgnd)},
    {0, 0, nullptr},
};

const AFX_MSGMAP CTitleBar::messageMap = {&CWnd::messageMap, messageEntries};

const AFX_MSGMAP* CTitleBar::GetMessageMap() const
{
    return &messageMap;
}

CTitleBar::CTitleBar()
{
    // Cells of the shared skin given in CreateChildControls, with the normal, hover and pressed
    // rows stacked top to bottom.
    m_btnX.SetSkin(CRect(129, 166, 164, 185), CRect(129, 123, 164, 143), CRect(129, 144, 164, 165));
    m_btnMin.SetSkin(CRect(54, 166, 78, 185), CRect(54, 123, 78, 143), CRect(54, 144, 78, 165));
    m_btnUpdate.SetSkin(CRect(0, 166, 24, 185), CRect(0, 123, 24, 143), CRect(0, 144, 24, 165));
    m_imgLogo.LoadSkin("res/Logo.png");
}

CTitleBar::ButtonRects CTitleBar::LayoutButtons(int width)
{
    // Example for width 800: update spans 695 to 730, min 730 to 765 and x 765 to 800, each 20
    // rows from the top. The order matches the members of ButtonRects.
    return {CRect(width - 105, 0, width - 70, 20), CRect(width - 70, 0, width - 35, 20),
            CRect(width - 35, 0, width, 20)};
}

BOOL CTitleBar::CreateChildControls()
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    // The logo uses one cell for every state and is disabled, so it takes no clicks and its look
    // never changes.
    const CRect logoCell(0, 0, 80, 80);
    m_btnLogo.m_pSkin = &m_imgLogo;
    m_btnLogo.SetSkin(logoCell, logoCell, logoCell);
    m_btnLogo.Create("", kButtonStyle, kLogoRect, this, 0);
    m_btnLogo.EnableWindow(FALSE);

    m_lblTitle.m_crText = RGB(0, 65, 109);
    m_lblTitle.m_font.CreatePointFont(116, "黑体");
    m_lblTitle.Create("", WS_CHILD | WS_VISIBLE, kTitleRect, this, 1);

    // A placeholder size until Relayout gives the buttons their real places.
    const CRect provisional(0, 0, 4, 4);
    m_btnX.Create("X", kButtonStyle, provisional, this, ID_TITLE_X);
    m_btnMin.Create("Min", kButtonStyle, provisional, this, ID_TITLE_MIN);
    m_btnUpdate.Create("更新", kButtonStyle, provisional, this, ID_TITLE_UPDATE);
    CImageEx* skin = m_pHost ? m_pHost->Skin() : nullptr;
    m_btnX.m_pSkin = skin;
    m_btnMin.m_pSkin = skin;
    m_btnUpdate.m_pSkin = skin;
    return TRUE;
}

void CTitleBar::Relayout(const CRect& rect)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    // The title is read from the host again on every Relayout.
    if (m_pHost)
        m_lblTitle.SetWindowText(m_pHost->Title().c_str());
    MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), TRUE);
    ButtonRects buttons = LayoutButtons(rect.Width());
    m_btnX.MoveWindow(buttons.x.left, buttons.x.top, buttons.x.Width(), buttons.x.Height(), TRUE);
    m_btnMin.MoveWindow(buttons.min.left, buttons.min.top, buttons.min.Width(), buttons.min.Height(), TRUE);
    m_btnUpdate.MoveWindow(buttons.update.left, buttons.update.top, buttons.update.Width(), buttons.update.Height(),
                           TRUE);
}

void CTitleBar::SendToTray(const char* statusText)
{
    if (!m_pHost)
        return;
    // The status text is set before the window goes to the notification area.
    m_pHost->SetStatusText(statusText);
    m_pHost->GoToTray();
}

LRESULT CTitleBar::OnTitleX(WPARAM, LPARAM)
{
    SendToTray("外壳程序托盘显示，钩子开始起作用，扫描码将显示在这里。");
    return 0;
}

LRESULT CTitleBar::OnTitleMin(WPARAM, LPARAM)
{
    SendToTray("外壳程序托盘显示，钩子起作用，扫描码将显示在这里。");
    return 0;
}

LRESULT CTitleBar::OnTitleUpdate(WPARAM, LPARAM)
{
    if (m_pHost)
        m_pHost->StartUpdater();
    return 0;
}

LRESULT CTitleBar::OnTakeClick(WPARAM, LPARAM)
{
    // Returns without default processing, so the press goes no further.
    return 0;
}

LRESULT CTitleBar::OnEraseBkgnd(WPARAM wParam, LPARAM)
{
    reinterpret_cast<CDC*>(wParam)->SetBkMode(TRANSPARENT);
    return DefWindowProc(WM_ERASEBKGND, wParam, 0);
}
