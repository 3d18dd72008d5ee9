#pragma once
#include <string>

#include "platform/ui/CHtmlView.h"

class CTabBar;

// The browser view of one tab. It remembers the address it was opened with and loads it,
// fresh from the server and without a history entry, on its initial update (an empty
// address loads nothing). A page that asks for a new window (at most one per click or key
// press, see CHtmlView) while the view shows the advertisement page (exactly its address)
// opens a tab "Tolvo零售终端" on that address inside the program; on any other page an http
// or https window opens in the desktop's browser, and nothing else opens. Made with new by
// the strip; deletes itself when its window is destroyed. UI thread only.
class CZQWebView : public CHtmlView
{
public:
    CZQWebView() = default;
    explicit CZQWebView(std::string url) : m_strUrl(std::move(url)) {}
    ~CZQWebView() override;

    void OnInitialUpdate() override;
    void OnNewWindow2(void** ppDisp, BOOL* Cancel) override;
    void OnDocumentComplete(const std::string& url) override;

    // Whether a new-window request from a page at location opens a tab: only on the
    // advertisement page's address, compared byte for byte; never when that is empty.
    static bool OpensTab(const std::string& location, const std::string& advertisementAddress);

    std::string m_strUrl;
    int m_nIndex = 0;
    CTabBar* m_pStrip = nullptr;
};
