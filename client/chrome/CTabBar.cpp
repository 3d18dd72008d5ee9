/*
 * Keeps the band's tab windows and browser views in two parallel lists, m_items and m_views, where
 * entry i of each belongs to the same tab and both carry i as m_nIndex. TabStrip decides
 * identifiers, indices and which tab is current: opening, activating and closing ask it first,
 * then bring the windows into line. Switching tabs hides the previous view, shows the new one and,
 * given a host, reports it as the current view.
 */
#include "client/chrome/CTabBar.h"

#include "client/chrome/CZQWebView.h"
#include "client/chrome/ChromeLog.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/ThreadChecker.h"
#include "platform/ui/CDC.h"
#include "platform/ui/MessageLoop.h"

const AFX_MSGMAP_ENTRY CTabBar::messageEntries[] = {
    {WM_ERASEBKGND, 0, ON_MESSAGE_HANDLER(&CTabBar::OnEraseBkgnd)},
    {WM_COMMAND, ID_TAB_BACK, ON_MESSAGE_HANDLER(&CTabBar::OnTabBack)},
    {WM_COMMAND, ID_TAB_FORWARD, ON_MESSAGE_HANDLER(&CTabBar::OnTabForward)},
    {WM_COMMAND, ID_TAB_HOME, ON_MESSAGE_HANDLER(&CTabBar::OnTabHome)},
    {WM_COMMAND, ID_TAB_REFRESH, ON_MESSAGE_HANDLER(&CTabBar::OnTabRefresh)},
    {WM_COMMAND, 0, ON_MESSAGE_HANDLER(&CTabBar::OnTabCommand)}, // tab identifiers: ignored
    {0, 0, nullptr},
};

const AFX_MSGMAP CTabBar::messageMap = {&CWnd::messageMap, messageEntries};

const AFX_MSGMAP* CTabBar::GetMessageMap() const
{
    return &messageMap;
}

CTabBar::CTabBar()
{
    m_imgTab.LoadSkin("res/tabitem.png");
    // These cells are in the shared skin that CreateChildControls sets as the buttons' m_pSkin,
    // not in m_imgTab. The hover, normal and pressed rows are stacked top to bottom, 28 rows each.
    m_btnBack.SetSkin(CRect(0, 245, 35, 273), CRect(0, 218, 35, 246), CRect(0, 191, 35, 219));
    m_btnForward.SetSkin(CRect(35, 245, 63, 273), CRect(35, 218, 63, 246), CRect(35, 191, 63, 219));
    m_btnHome.SetSkin(CRect(108, 245, 136, 273), CRect(108, 218, 136, 246), CRect(108, 191, 136, 219));
    m_btnRefresh.SetSkin(CRect(136, 245, 164, 273), CRect(136, 218, 164, 246), CRect(136, 191, 164, 219));
}

CTabBar::~CTabBar()
{
    // Views go with their windows; any still here go now, before the strip they point to.
    for (CZQWebView* view : std::vector<CZQWebView*>(m_views))
        view->DestroyWindow();
}

BOOL CTabBar::CreateChildControls()
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    m_btnBack.Create("", kButtonStyle, kBackRect, this, ID_TAB_BACK);
    m_btnForward.Create("", kButtonStyle, kForwardRect, this, ID_TAB_FORWARD);
    m_btnHome.Create("", kButtonStyle, kHomeRect, this, ID_TAB_HOME);
    m_btnRefresh.Create("", kButtonStyle, kRefreshRect, this, ID_TAB_REFRESH);

    m_lblStatus.m_crText = RGB(255, 0, 0);
    // The font is made before the label window, as CStaticEx needs.
    m_lblStatus.m_font.CreatePointFont(116, "黑体");
    CRect strip;
    GetClientRect(&strip);
    // The label reaches the strip's right edge, so that its text can be read; the frame's
    // layout keeps it there.
    CRect status = StatusRect(strip.Width());
    m_lblStatus.Create("程序在托盘显示时，外壳程序钩子将会起作用，扫描码将会显示在这里，反之外壳程序不负责扫描工作。",
                       WS_CHILD | WS_VISIBLE, status, this, ID_TAB_STATUS);

    // Without a host the buttons keep a null skin and draw nothing, though they still send their
    // commands.
    CImageEx* skin = m_pHost ? m_pHost->Skin() : nullptr;
    m_btnBack.m_pSkin = skin;
    m_btnForward.m_pSkin = skin;
    m_btnHome.m_pSkin = skin;
    m_btnRefresh.m_pSkin = skin;
    return TRUE;
}

void CTabBar::DrawBackground(CDC* pDC, const CImageEx* pSkin, int width, int height)
{
    pDC->SetBkMode(TRANSPARENT);
    if (!pSkin)
        return;
    // Example for an 800 by 97 strip: rows 0 to 60 get two 10-wide corners and a 780-wide middle
    // stretched from a 40-wide cell, each from 49 skin rows. Below that, columns 0 and 799 get the
    // one-pixel border cell and columns 1 to 798 get the fill cell.
    pSkin->BlendCell(pDC, CRect(0, 0, 10, 60), CRect(0, 0, 10, 49));
    pSkin->BlendCell(pDC, CRect(10, 0, width - 10, 60), CRect(10, 0, 50, 49));
    pSkin->BlendCell(pDC, CRect(width - 10, 0, width, 60), CRect(50, 0, 60, 49));
    pSkin->BlendCell(pDC, CRect(0, 60, 1, height), CRect(0, 2, 1, 10));
    pSkin->BlendCell(pDC, CRect(1, 60, width - 1, height), CRect(0, 83, 10, 90));
    pSkin->BlendCell(pDC, CRect(width - 1, 60, width, height), CRect(0, 2, 1, 10));
}

LRESULT CTabBar::OnEraseBkgnd(WPARAM wParam, LPARAM)
{
    CRect client;
    GetClientRect(&client);
    DrawBackground(reinterpret_cast<CDC*>(wParam), m_pSkin, client.Width(), client.Height());
    return DefWindowProc(WM_ERASEBKGND, wParam, 0);
}

void CTabBar::SetActive(CTabItem* item, bool active)
{
    // The first AddTab has no current tab, so a null item is skipped.
    if (!item)
        return;
    item->m_bActive = active ? 1 : 0;
    if (item->GetSafeHwnd())
        item->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CTabBar::AddTab(const std::string& caption, const std::string& url)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    int id = m_strip.Add();
    // Identifier 0 from the strip means none was free. Nothing has been made yet, so returning
    // leaves both lists as they were.
    if (id == 0) {
        Diagnostics::Printf("no free tab identifier: \"%s\" not opened", caption.c_str());
        return;
    }
    auto item = std::make_unique<CTabItem>();
    item->m_pStrip = this;
    item->m_pSkin = &m_imgTab;
    item->SetSkin(CRect(0, 60, 176, 120), CRect(0, 0, 176, 60), CRect(0, 120, 176, 180));
    // The old current tab is marked inactive before the new one is marked, so only one is active.
    SetActive(m_pCurItem, false);
    item->m_bActive = 1;
    m_pCurItem = item.get();

    // The strip has just appended the tab, so it is the last one. With one tab before, Count is 2
    // and index is 1, the same position it takes in m_items and, through CreateTabView, in
    // m_views.
    int index = m_strip.Count() - 1;
    item->Create(static_cast<UINT>(id), this, caption, TabStrip::TabRect(index));
    item->m_nIndex = index;
    item->m_nId = id;
    m_items.push_back(std::move(item));
    CreateTabView(url, index);
    ++m_nTabCount;
    Diagnostics::Output(ChromeLog::TabOpened(id, index, url).c_str());
}

void CTabBar::CreateTabView(const std::string& url, int index)
{
    auto* view = new CZQWebView(url);
    // Without a host no window is made for the view, but it is still listed, so m_views keeps pace
    // with m_items.
    if (m_pHost)
        view->Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_HSCROLL, m_rcView, m_pHost->ViewParent(), 59649);
    if (m_pCurView)
        m_pCurView->ShowWindow(SW_HIDE);
    m_pCurView = view;
    view->m_nIndex = index;
    view->m_pStrip = this;
    m_views.push_back(view);
    if (m_pHost)
        m_pHost->SetCurrentView(view);
    view->ShowWindow(SW_SHOW);
    // OnInitialUpdate is also how OnTabHome reloads after setting m_strUrl.
    view->OnInitialUpdate();
}

void CTabBar::ActivateTab(CTabItem* item)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    // A null or already current item, or a refusal by the strip, changes nothing.
    if (!item || item == m_pCurItem || !m_strip.Activate(item->m_nIndex))
        return;
    SetActive(m_pCurItem, false);
    SetActive(item, true);
    m_pCurItem = item;
    // The view at the item's index is its own, because both lists are kept in step.
    CZQWebView* view = m_views[static_cast<size_t>(item->m_nIndex)];
    if (m_pHost)
        m_pHost->SetCurrentView(view);
    if (m_pCurView)
        m_pCurView->ShowWindow(SW_HIDE);
    view->ShowWindow(SW_SHOW);
    m_pCurView = view;
}

CZQWebView* CTabBar::ReflowTabs(int index)
{
    // After an erase, every entry from index on has moved down one place; each gets the rectangle
    // and index of its new position.
    for (size_t i = static_cast<size_t>(index); i < m_items.size(); ++i) {
        CRect rect = TabStrip::TabRect(static_cast<int>(i));
        m_items[i]->MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), TRUE);
        m_items[i]->m_nIndex = static_cast<int>(i);
        m_views[i]->m_nIndex = static_cast<int>(i);
    }
    // Example with three tabs: closing index 1 leaves two and returns the view now at 1. Closing
    // index 2 also leaves two and returns the view at 1, the new last tab.
    size_t current = static_cast<size_t>(index) < m_views.size() ? static_cast<size_t>(index) : static_cast<size_t>(index - 1);
    return m_views[current];
}

void CTabBar::CloseTab(int index)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    TabStrip::Closed closed = m_strip.Close(index);
    // Index 0 and indices past the end give identifier 0, and nothing is closed.
    if (closed.closedId == 0)
        return;
    // The item is moved out before the erase, so its window still exists after ReflowTabs and is
    // destroyed afterwards.
    std::unique_ptr<CTabItem> item = std::move(m_items[static_cast<size_t>(index)]);
    m_items.erase(m_items.begin() + index);
    CZQWebView* closedView = m_views[static_cast<size_t>(index)];
    m_views.erase(m_views.begin() + index);
    CZQWebView* view = ReflowTabs(index);

    // Checked before the reset, because the pointer is compared with m_pCurItem.
    bool wasCurrent = item.get() == m_pCurItem;
    item->DestroyWindow();
    item.reset();
    CTabItem* next = m_items[static_cast<size_t>(closed.newCurrent)].get();
    // When the closed tab was current, its view is destroyed below. Only a different, still open
    // current tab needs deactivating and its view hiding.
    if (!wasCurrent && m_pCurItem != next) {
        SetActive(m_pCurItem, false);
        if (m_pCurView)
            m_pCurView->ShowWindow(SW_HIDE);
    }
    SetActive(next, true);
    m_pCurItem = next;
    m_pCurView = view;
    if (m_pHost)
        m_pHost->SetCurrentView(view);
    view->ShowWindow(SW_SHOW);
    // Destroyed last, after the new view is shown and given to the host, so the host's current
    // view is already the new one when this one goes.
    closedView->DestroyWindow(); // the view deletes itself
    --m_nTabCount;
    Diagnostics::Output(ChromeLog::TabClosed(closed.closedId, closed.newCurrent).c_str());
}

void CTabBar::ForgetView(CZQWebView* view)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    // Removes every entry equal to view. It also clears m_pCurView when that was the view, so the
    // navigation commands skip it.
    std::erase(m_views, view);
    if (m_pCurView == view)
        m_pCurView = nullptr;
}

LRESULT CTabBar::OnTabBack(WPARAM, LPARAM)
{
    if (m_pCurView)
        m_pCurView->GoBack();
    return 0;
}

LRESULT CTabBar::OnTabForward(WPARAM, LPARAM)
{
    if (m_pCurView)
        m_pCurView->GoForward();
    return 0;
}

LRESULT CTabBar::OnTabHome(WPARAM, LPARAM)
{
    // Needs both a current view and the host, whose HomeAddress replaces the view's address before
    // the view reloads.
    if (m_pCurView && m_pHost) {
        m_pCurView->m_strUrl = m_pHost->HomeAddress();
        m_pCurView->OnInitialUpdate();
    }
    return 0;
}

LRESULT CTabBar::OnTabRefresh(WPARAM, LPARAM)
{
    if (m_pCurView)
        m_pCurView->Refresh();
    return 0;
}

LRESULT CTabBar::OnTabCommand(WPARAM, LPARAM)
{
    return 0;
}
