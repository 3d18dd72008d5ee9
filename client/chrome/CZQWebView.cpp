#include "client/chrome/CZQWebView.h"

#include "client/chrome/CTabBar.h"
#include "client/chrome/ChromeLog.h"
#include "platform/sys/Diagnostics.h"

CZQWebView::~CZQWebView()
{
    if (m_pStrip)
        m_pStrip->ForgetView(this);
}

void CZQWebView::OnInitialUpdate()
{
    if (m_strUrl.empty())
        return;
    CHtmlView::OnInitialUpdate();
    Navigate2(m_strUrl, navNoHistory | navNoReadFromCache | navNoWriteToCache);
}

bool CZQWebView::OpensTab(const std::string& location, const std::string& advertisementAddress)
{
    return !advertisementAddress.empty() && location == advertisementAddress;
}

void CZQWebView::OnNewWindow2(void**, BOOL* Cancel)
{
    std::string location = GetLocationURL();
    const IChromeHost* host = m_pStrip ? m_pStrip->m_pHost : nullptr;
    std::string advertisement = host ? host->AdvertisementAddress() : std::string();
    if (!OpensTab(location, advertisement)) {
        *Cancel = FALSE;
        return;
    }
    *Cancel = TRUE;
    if (m_pStrip)
        m_pStrip->AddTab("Tolvo零售终端", GetLocationURL());
}

void CZQWebView::OnDocumentComplete(const std::string& url)
{
    Diagnostics::Output(ChromeLog::PageLoaded(m_nIndex, url).c_str());
    if (m_pStrip && m_pStrip->m_pHost)
        m_pStrip->m_pHost->OnPageLoaded();
}
