#pragma once
#include <memory>
#include <string>
#include <vector>

#include "client/chrome/CImageEx.h"
#include "client/chrome/CImgBtn.h"
#include "client/chrome/CStaticEx.h"
#include "client/chrome/CTabItem.h"
#include "client/chrome/IChromeHost.h"
#include "client/chrome/TabStrip.h"
#include "platform/ui/CWnd.h"

class CZQWebView;

constexpr UINT ID_TAB_BACK = 4001;
constexpr UINT ID_TAB_FORWARD = 4002;
constexpr UINT ID_TAB_HOME = 4003;
constexpr UINT ID_TAB_REFRESH = 4004;
constexpr UINT ID_TAB_STATUS = 4005;

// The band across the top of the main window, 97 pixels high: the title bar (a child), one
// row of tabs, the back, forward, home and refresh buttons and the status label. Each tab
// pairs a tab window with a browser view below the band; exactly one tab is current and only
// its view is shown. The first tab (the home tab) can never be closed. The frame sets
// m_pHost and m_pSkin, creates the window, calls CreateChildControls and lays it out; it
// writes m_rcView, where every view is made (in m_pHost's view parent). UI thread only.
class CTabBar : public CWnd
{
public:
    // Loads "res/tabitem.png" and sets the navigation buttons' skin cells.
    CTabBar();
    ~CTabBar() override;

    BOOL CreateChildControls();

    // Opens a tab with the caption, its view loading url, and makes it current. Nothing
    // opens when no tab identifier is free.
    void AddTab(const std::string& caption, const std::string& url);
    // Makes item current (nothing when it is current already).
    void ActivateTab(CTabItem* item);
    // Closes the tab at index; index 0 or past the end closes nothing. The tab that moves
    // into its place becomes current, the new last tab when the last one was closed.
    void CloseTab(int index);

    // The strip's background drawn into pDC for a strip of width x height: a band of three
    // skin cells over the top 60 rows, below it a fill with a one-pixel border left and right.
    static void DrawBackground(CDC* pDC, const CImageEx* pSkin, int width, int height);

    static constexpr CRect kBackRect{5, 65, 40, 93};
    static constexpr CRect kForwardRect{40, 65, 75, 93};
    static constexpr CRect kHomeRect{87, 65, 115, 93};
    static constexpr CRect kRefreshRect{117, 65, 144, 93};
    // The status label's right edge is the strip's right edge at creation.
    static CRect StatusRect(int stripWidth) { return CRect(160, 72, stripWidth, 93); }

    const TabStrip& Strip() const { return m_strip; }
    // A view going away (its window destroyed) is forgotten by the strip.
    void ForgetView(CZQWebView* view);

    IChromeHost* m_pHost = nullptr;
    CImageEx* m_pSkin = nullptr;
    CImageEx m_imgTab;
    int m_nTabCount = 0;
    int m_nTabStep = TabStrip::kTabStep;
    CImgBtn m_btnBack;
    CImgBtn m_btnForward;
    CImgBtn m_btnHome;
    CImgBtn m_btnRefresh;
    CStaticEx m_lblStatus;
    CTabItem* m_pCurItem = nullptr;
    CRect m_rcView;
    CZQWebView* m_pCurView = nullptr;
    std::vector<std::unique_ptr<CTabItem>> m_items;
    std::vector<CZQWebView*> m_views; // each view owns itself and goes with its window

protected:
    const AFX_MSGMAP* GetMessageMap() const override;
    static const AFX_MSGMAP messageMap;
    static const AFX_MSGMAP_ENTRY messageEntries[];

    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnTabBack(WPARAM wParam, LPARAM lParam);
    LRESULT OnTabForward(WPARAM wParam, LPARAM lParam);
    LRESULT OnTabHome(WPARAM wParam, LPARAM lParam);
    LRESULT OnTabRefresh(WPARAM wParam, LPARAM lParam);
    LRESULT OnTabCommand(WPARAM wParam, LPARAM lParam);

private:
    void CreateTabView(const std::string& url, int index);
    // Re-places the tabs from index on after a removal; the view that becomes current.
    CZQWebView* ReflowTabs(int index);
    // Marks a tab active or not and repaints it at once.
    static void SetActive(CTabItem* item, bool active);

    TabStrip m_strip; // identifiers, indices and the current tab
};
