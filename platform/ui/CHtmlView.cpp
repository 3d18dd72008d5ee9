#include "platform/ui/CHtmlView.h"

#include <algorithm>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/sys/AsciiCase.h"
#include "platform/sys/Diagnostics.h"
#include "platform/ui/CFrameWndEx.h"
#include "platform/ui/NativeWindow.h"
#include "platform/ui/PageCalls.h"
#include "platform/ui/SignalConnection.h"
#include "platform/ui/TextEncoding.h"
#include "platform/ui/UiLog.h"

namespace {

constexpr int kMaxRecoveries = 3;
// A page that cannot be reached is tried again after this many seconds, doubling up to the
// cap; a change of the network starts again from the first step.
constexpr guint kFirstRetryS = 2;
constexpr guint kMaxRetryS = 60;
// A web process that has not answered for this long is ended, and the view recovers as
// after a crash.
constexpr guint kHungS = 10;
// The engine ends the whole program when a web process dies before it has reported itself
// (its launch). Deaths in a row mean something ends web processes; a replacement started
// into that would die in its launch. So a view starts its replacement only once no web
// process of the program has died for this long: longer than a burst of deaths (processes
// killed for a second), since nothing of ours can keep a process alive in its launch.
constexpr gint64 kQuietMs = 2000;
gint64 g_lastDeathUs = 0; // g_get_monotonic_time of the program's last web-process death
// The program's views with a live engine view, oldest first: a new view shares the web
// process of the oldest one.
std::vector<WebKitWebView*> g_liveViews;

// A shop terminal saves nothing from the web: every download is cancelled before a file is
// made.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    Diagnostics::Printf("download refused: %s", uri ? uri : "");
    webkit_download_cancel(download);
}

std::string HtmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The program's own page while the address cannot be reached: what the terminal waits for
// and why, never the engine's error page. Both texts are UTF-8.
std::string WaitingPage(const std::string& url, const std::string& error)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>正在等待网站</title></head>"
           "<body style=\"font-family: sans-serif; margin: 40px\"><h2>终端正在等待网站响应，连接恢复后将自动打开。</h2>"
           "<p>网址：" + HtmlEscaped(url) + "</p><p>最近的错误：" + HtmlEscaped(error) + "</p></body></html>";
}

// Whether a failed load means the address cannot be reached now (no network, refused, name
// not found, time-out, cut), as opposed to a load that was stopped, replaced or refused on
// purpose (a download), which keeps the engine's own handling.
bool IsUnreachable(const GError* error)
{
    if (!error)
        return false;
    if (error->domain == WEBKIT_NETWORK_ERROR)
        return error->code != WEBKIT_NETWORK_ERROR_CANCELLED;
    return error->domain != WEBKIT_POLICY_ERROR && error->domain != WEBKIT_PLUGIN_ERROR &&
           error->domain != WEBKIT_DOWNLOAD_ERROR && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The one engine context of the program: made before the first web process starts, so that
// its settings hold for all of them.
WebKitWebContext* SharedContext()
{
    static WebKitWebContext* context = [] {
        WebKitWebContext* made = webkit_web_context_new();
        // The engine's sandbox needs user namespaces, which a kiosk session may not allow;
        // without it the web processes could not start at all.
        webkit_web_context_set_sandbox_enabled(made, FALSE);
        // No page cache: every navigation fetches from the server, as the terminals' site
        // expects of its home page and its tabs' first pages.
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        g_signal_connect(made, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
        return made;
    }();
    return context;
}

} // namespace

struct CHtmlView::Impl
{
    WebKitWebView* web = nullptr;
    std::string intended; // the address the view is meant to show
    int recoveries = 0;
    guint recoverySource = 0; // the pending reload after a death, 0 for none
    // Clicks and key presses the view has had, and the one that last opened a window.
    unsigned gestures = 0;
    unsigned gestureUsed = 0;
    unsigned printGestureUsed = 0; // the one that last let the page print

    // The waiting page: shown while the intended address cannot be reached; one try of that
    // address at a time, after retryS seconds.
    bool waiting = false;       // the waiting page is shown
    bool waitingLoad = false;   // the waiting page is loading
    bool failedLoad = false;    // the load under way failed; its end is no page
    std::string lastError;
    guint retryS = kFirstRetryS;
    guint retrySource = 0;      // the next try, 0 for none
    guint waitingSource = 0;    // the waiting page about to be shown, 0 for none
    SignalConnection networkChange; // the system's network changed: try again at once
    guint hungSource = 0;       // the end of a web process that does not answer, 0 for none
    bool endingOnPurpose = false; // Home or Refresh ends the process and loads by itself
    bool pageReady = false; // a page has loaded and no load has started since
    std::unique_ptr<PageCalls> pageCalls; // the page's function calls (scanned codes)
    CHtmlView* owner = nullptr;

    ~Impl() { Forget(); }

    // The engine view goes: nothing pending, and no new view shares its process any more.
    void Forget()
    {
        for (guint* source : {&recoverySource, &retrySource, &waitingSource, &hungSource}) {
            if (*source)
                g_source_remove(*source);
            *source = 0;
        }
        networkChange.Disconnect();
        pageCalls.reset();
        std::erase(g_liveViews, web);
    }

    // The intended address is not reachable: the waiting page, once the failed load has
    // ended (the engine reports the failure before it has finished with the load).
    void ShowWaiting(const std::string& error)
    {
        lastError = error;
        if (!waitingSource)
            waitingSource = g_idle_add(OnShowWaiting, owner);
    }

    bool Ready() const { return web && pageReady && webkit_web_view_get_is_web_process_responsive(web); }

    // The page is ready: the calls held for it.
    void Flush()
    {
        if (pageCalls && Ready())
            pageCalls->Flush();
    }

    static gboolean OnShowWaiting(gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        impl.waitingSource = 0;
        if (impl.web && !webkit_web_view_is_loading(impl.web)) // else a newer load decides
            impl.LoadWaitingPage();
        return G_SOURCE_REMOVE;
    }

    void LoadWaitingPage()
    {
        waitingLoad = true;
        std::string page = WaitingPage(intended, lastError);
        webkit_web_view_load_alternate_html(web, page.c_str(), intended.c_str(), nullptr);
    }

    // The next try of the intended address, unless one is pending already.
    void ArmRetry()
    {
        if (retrySource)
            return;
        Diagnostics::Output((UiLog::WaitingFor(intended) + lastError + UiLog::NextTry(retryS)).c_str());
        retrySource = g_timeout_add_seconds(retryS, OnRetry, owner);
        retryS = std::min(retryS * 2, kMaxRetryS);
    }

    void StopWaiting()
    {
        waiting = false;
        retryS = kFirstRetryS;
        if (retrySource)
            g_source_remove(retrySource);
        retrySource = 0;
    }

    static gboolean OnRetry(gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        impl.retrySource = 0;
        // A load under way tries the address already; its failure arms the next try.
        if (impl.web && !webkit_web_view_is_loading(impl.web)) {
            Diagnostics::Output(UiLog::TryingAgain(impl.intended).c_str());
            webkit_web_view_load_uri(impl.web, impl.intended.c_str());
        }
        return G_SOURCE_REMOVE;
    }

    // A change of the network (a cable, a link, a route): while waiting, try at once and
    // start the back-off again.
    static void OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        if (!impl.waiting)
            return;
        impl.retryS = kFirstRetryS;
        if (!available)
            return;
        if (impl.retrySource)
            g_source_remove(impl.retrySource);
        impl.retrySource = g_idle_add(OnRetry, view);
    }

    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        if (!IsUnreachable(error))
            return FALSE;
        if (uri && *uri)
            impl.intended = uri;
        impl.failedLoad = true;
        impl.ShowWaiting(error->message);
        return TRUE; // no engine error page
    }

    static gboolean OnInput(GtkWidget*, GdkEvent*, gpointer data)
    {
        ++static_cast<CHtmlView*>(data)->m_impl->gestures;
        return FALSE; // the page gets the event as before
    }

    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        std::string target = uri ? uri : "";
        // One new window per click or key press: a page's loop opens no more than that.
        if (!webkit_navigation_action_is_user_gesture(action) || impl.gestures == impl.gestureUsed) {
            Diagnostics::Printf("%s (one per click or key press)", UiLog::NewWindowRefused(target).c_str());
            return nullptr;
        }
        impl.gestureUsed = impl.gestures;
        BOOL cancel = FALSE;
        view->OnNewWindow2(nullptr, &cancel);
        if (cancel || target.empty())
            return nullptr; // the engine never gets a window of ours
        if (!OpensInBrowser(target)) {
            Diagnostics::Printf("%s (only http and https go to the browser)", UiLog::NewWindowRefused(target).c_str());
            return nullptr;
        }
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
            Diagnostics::Printf("no browser opens %s: %s", target.c_str(), error ? error->message : "");
            g_clear_error(&error);
        }
        return nullptr;
    }

    // The page asks to print (window.print()): one print dialog per click or key press, so
    // that a page printing in a loop cannot keep the dialog in front of the user. The
    // program's own print command (Print) does not come here.
    static gboolean OnPrint(WebKitWebView* web, WebKitPrintOperation*, gpointer data)
    {
        Impl& impl = *static_cast<CHtmlView*>(data)->m_impl;
        const char* uri = webkit_web_view_get_uri(web);
        if (impl.gestures == impl.printGestureUsed) {
            Diagnostics::Printf("print refused: %s (one per click or key press)", uri ? uri : "");
            return TRUE;
        }
        impl.printGestureUsed = impl.gestures;
        Diagnostics::Printf("print dialog for %s", uri ? uri : "");
        return FALSE; // the engine shows its print dialog
    }

    // A response the view cannot show would become a download: refused here, before any
    // file is made (downloads that start otherwise are cancelled by the context).
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer)
    {
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response))
            return FALSE;
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        Diagnostics::Printf("download refused: %s", uri ? uri : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void OnLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        const char* uri = webkit_web_view_get_uri(web);
        if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
            view->m_impl->pageReady = false;
            if (uri && *uri)
                view->m_impl->intended = uri;
            if (event == WEBKIT_LOAD_COMMITTED) // what the user did before is not for this page
                view->m_impl->printGestureUsed = view->m_impl->gestures;
        } else if (event == WEBKIT_LOAD_FINISHED) {
            Impl& impl = *view->m_impl;
            if (impl.failedLoad) {
                impl.failedLoad = false;
            } else if (impl.waitingLoad) {
                impl.waitingLoad = false;
                impl.waiting = true;
                impl.ArmRetry();
            } else {
                impl.StopWaiting();
                impl.recoveries = 0;
                impl.pageReady = true;
                view->OnDocumentComplete(uri ? uri : "");
                impl.Flush();
            }
        }
    }

    static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        Diagnostics::Printf("%s (%d) showing %s", UiLog::kWebProcessEnded, static_cast<int>(reason), impl.intended.c_str());
        impl.waitingLoad = impl.failedLoad = false; // what was loading is gone with it
        impl.pageReady = false;
        if (impl.pageCalls)
            impl.pageCalls->PageGone();
        if (impl.hungSource)
            g_source_remove(impl.hungSource);
        impl.hungSource = 0;
        if (impl.endingOnPurpose || impl.intended.empty() || impl.recoverySource)
            return;
        // A process the view ended itself (it hung) tells of no outside cause: its
        // replacement need not wait for the program's processes to stop dying.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
            impl.recoverySource = g_idle_add(OnRecover, view);
            return;
        }
        g_lastDeathUs = g_get_monotonic_time();
        impl.recoverySource = g_timeout_add(kQuietMs, OnRecover, view);
    }

    // The reload after a death, once the program's web processes have stopped dying; after
    // kMaxRecoveries reloads in a row without a page, the waiting page and its back-off.
    static gboolean OnRecover(gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        impl.recoverySource = 0;
        gint64 quietMs = (g_get_monotonic_time() - g_lastDeathUs) / 1000;
        if (quietMs < kQuietMs) {
            impl.recoverySource = g_timeout_add(static_cast<guint>(kQuietMs - quietMs), OnRecover, view);
        } else if (view->GetSafeHwnd() && impl.web) {
            if (impl.recoveries >= kMaxRecoveries) {
                impl.lastError = "网页进程连续" + std::to_string(impl.recoveries + 1) + "次意外结束";
                impl.LoadWaitingPage();
            } else {
                ++impl.recoveries;
                webkit_web_view_load_uri(impl.web, impl.intended.c_str());
            }
        }
        return G_SOURCE_REMOVE;
    }

    // The engine finds the web process not answering (a script that never ends): after
    // kHungS seconds of that it is ended, and the view recovers as after a crash.
    static void OnResponsiveChanged(WebKitWebView* web, GParamSpec*, gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        if (webkit_web_view_get_is_web_process_responsive(web)) {
            if (impl.hungSource)
                g_source_remove(impl.hungSource);
            impl.hungSource = 0;
            impl.Flush();
        } else if (!impl.hungSource) {
            Diagnostics::Printf("web process not answering, showing %s", impl.intended.c_str());
            impl.hungSource = g_timeout_add_seconds(kHungS, OnHung, view);
        }
    }

    static gboolean OnHung(gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        impl.hungSource = 0;
        Diagnostics::Printf("web process has not answered for %u s: ended", kHungS);
        webkit_web_view_terminate_web_process(impl.web);
        return G_SOURCE_REMOVE;
    }

    // Before Home or Refresh acts on a page whose web process does not answer: that process
    // is ended first (it would never run the load), and the caller's load replaces the
    // recovery. True when it was ended.
    bool EndHungProcess()
    {
        if (!web || webkit_web_view_get_is_web_process_responsive(web))
            return false;
        Diagnostics::Printf("ending the web process that does not answer, showing %s", intended.c_str());
        endingOnPurpose = true;
        webkit_web_view_terminate_web_process(web);
        endingOnPurpose = false;
        if (recoverySource)
            g_source_remove(recoverySource);
        recoverySource = 0;
        return true;
    }
};

CHtmlView::CHtmlView() : m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
}

CHtmlView::~CHtmlView()
{
    m_pNative->Release(false);
}

BOOL CHtmlView::Create(const char*, const char* lpszWindowName, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd,
                       UINT nID)
{
    if (GetSafeHwnd() || !pParentWnd || !pParentWnd->GetSafeHwnd())
        return FALSE;
    m_pParentWnd = pParentWnd;
    m_nID = nID;
    m_dwStyle = dwStyle;
    m_strText = lpszWindowName ? lpszWindowName : "";
    // Every view after the first shares the web process of the oldest live one: a process of
    // its own per tab costs a process start per tab, and the engine keeps a receive thread and
    // its descriptor of some of the processes it has started after they have gone.
    GtkWidget* web = g_liveViews.empty() ? webkit_web_view_new_with_context(SharedContext())
                                         : webkit_web_view_new_with_related_view(g_liveViews.front());
    m_impl->web = WEBKIT_WEB_VIEW(web);
    m_impl->pageCalls = std::make_unique<PageCalls>(m_impl->web);
    g_liveViews.push_back(m_impl->web);
    m_pNative->Attach(web, true);
    m_pNative->Connect("create", G_CALLBACK(Impl::OnCreate), this);
    m_pNative->Connect("load-changed", G_CALLBACK(Impl::OnLoadChanged), this);
    m_pNative->Connect("load-failed", G_CALLBACK(Impl::OnLoadFailed), this);
    m_pNative->Connect("print", G_CALLBACK(Impl::OnPrint), this);
    m_pNative->Connect("notify::is-web-process-responsive", G_CALLBACK(Impl::OnResponsiveChanged), this);
    m_impl->networkChange = SignalConnection(G_OBJECT(g_network_monitor_get_default()), "network-changed",
                                             G_CALLBACK(Impl::OnNetworkChanged), this);
    m_pNative->Connect("web-process-terminated", G_CALLBACK(Impl::OnProcessTerminated), this);
    m_pNative->Connect("decide-policy", G_CALLBACK(Impl::OnDecidePolicy), this);
    m_pNative->Connect("button-press-event", G_CALLBACK(Impl::OnInput), this);
    m_pNative->Connect("key-press-event", G_CALLBACK(Impl::OnInput), this);
    MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), FALSE);
    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        DestroyWindow();
        return FALSE;
    }
    if (GetSafeHwnd() && (dwStyle & WS_VISIBLE))
        gtk_widget_show(web);
    return GetSafeHwnd() ? TRUE : FALSE;
}

void CHtmlView::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL)
{
    if (!GetSafeHwnd() || !m_pParentWnd)
        return;
    m_pNative->PlaceIn(m_pParentWnd->GetNative(), CRect(x, y, x + nWidth, y + nHeight));
}

void CHtmlView::Navigate2(const std::string& url, DWORD dwFlags, const char*)
{
    if (!m_impl->web || url.empty())
        return;
    m_impl->intended = url;
    std::string utf8 = TextEncoding::ToUtf8(url);
    bool ended = m_impl->EndHungProcess();
    const char* shown = webkit_web_view_get_uri(m_impl->web);
    if ((dwFlags & navNoHistory) && shown && *shown && !webkit_web_view_is_loading(m_impl->web) &&
        !m_impl->waiting && !ended) {
        // The page replaces itself: the engine offers no load that leaves history alone.
        m_impl->pageCalls->CallOnce("location.replace", url);
        return;
    }
    webkit_web_view_load_uri(m_impl->web, utf8.c_str());
}

void CHtmlView::GoBack()
{
    if (m_impl->web)
        webkit_web_view_go_back(m_impl->web);
}

void CHtmlView::GoForward()
{
    if (m_impl->web)
        webkit_web_view_go_forward(m_impl->web);
}

void CHtmlView::Refresh()
{
    if (!m_impl->web)
        return;
    if (m_impl->EndHungProcess() || m_impl->waiting) // the intended address, not the page shown
        webkit_web_view_load_uri(m_impl->web, TextEncoding::ToUtf8(m_impl->intended).c_str());
    else
        webkit_web_view_reload_bypass_cache(m_impl->web);
}

std::string CHtmlView::GetLocationURL() const
{
    const char* uri = m_impl->web ? webkit_web_view_get_uri(m_impl->web) : nullptr;
    return uri ? uri : "";
}

BOOL CHtmlView::ExecScript(const std::string& script)
{
    if (!m_impl->web || GetLocationURL().empty())
        return FALSE;
    std::string utf8 = TextEncoding::ToUtf8(script);
    webkit_web_view_evaluate_javascript(m_impl->web, utf8.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return TRUE;
}

BOOL CHtmlView::CallFunction(const std::string& function, const std::string& argument)
{
    Impl& impl = *m_impl;
    if (!impl.web || !impl.pageCalls || (GetLocationURL().empty() && impl.intended.empty()))
        return FALSE;
    return impl.pageCalls->Call(function, argument, impl.Ready()) ? TRUE : FALSE;
}

void CHtmlView::Print()
{
    if (!m_impl->web)
        return;
    WebKitPrintOperation* operation = webkit_print_operation_new(m_impl->web);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(m_impl->web));
    webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    g_object_unref(operation);
}

LRESULT CHtmlView::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        m_impl->Forget();
    if (message == WM_COMMAND && (wParam & 0xFFFF) == ID_FILE_PRINT) {
        Print();
        return 0;
    }
    return CView::DefWindowProc(message, wParam, lParam);
}

bool CHtmlView::OpensInBrowser(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = AsciiCase::Lower(std::string_view(url).substr(0, colon));
    return scheme == "http" || scheme == "https";
}

void CHtmlView::OnNewWindow2(void**, BOOL*)
{
}

void CHtmlView::OnDocumentComplete(const std::string&)
{
}

void CHtmlView::TerminateWebProcess()
{
    if (m_impl->web)
        webkit_web_view_terminate_web_process(m_impl->web);
}
