#include "platform/ui/CHtmlView.h"

#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/sys/AsciiCase.h"
#include "platform/sys/Diagnostics.h"
#include "platform/ui/CFrameWndEx.h"
#include "platform/ui/TextEncoding.h"
#include "platform/ui/WndNative.h"
#include "platform/ui/WndWidgets.h"

namespace {

constexpr int kMaxRecoveries = 3;
// The engine ends the whole program when a web process dies before it has reported itself
// (its launch). Deaths in a row mean something ends web processes; a replacement started
// into that would die in its launch. So a view starts its replacement only once no web
// process of the program has died for this long.
constexpr gint64 kQuietMs = 1000;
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

    ~Impl() { Forget(); }

    // The engine view goes: no reload pending, and no new view shares its process any more.
    void Forget()
    {
        if (recoverySource)
            g_source_remove(recoverySource);
        recoverySource = 0;
        std::erase(g_liveViews, web);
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
            Diagnostics::Printf("new window refused: %s (one per click or key press)", target.c_str());
            return nullptr;
        }
        impl.gestureUsed = impl.gestures;
        BOOL cancel = FALSE;
        view->OnNewWindow2(nullptr, &cancel);
        if (cancel || target.empty())
            return nullptr; // the engine never gets a window of ours
        if (!OpensInBrowser(target)) {
            Diagnostics::Printf("new window refused: %s (only http and https go to the browser)", target.c_str());
            return nullptr;
        }
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
            Diagnostics::Printf("no browser opens %s: %s", target.c_str(), error ? error->message : "");
            g_clear_error(&error);
        }
        return nullptr;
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
            if (uri && *uri)
                view->m_impl->intended = uri;
        } else if (event == WEBKIT_LOAD_FINISHED) {
            view->m_impl->recoveries = 0;
            view->OnDocumentComplete(uri ? uri : "");
        }
    }

    static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        g_lastDeathUs = g_get_monotonic_time();
        Diagnostics::Printf("web process ended (%d) showing %s", static_cast<int>(reason), impl.intended.c_str());
        if (impl.intended.empty() || impl.recoveries >= kMaxRecoveries || impl.recoverySource)
            return;
        impl.recoverySource = g_timeout_add(kQuietMs, OnRecover, view);
    }

    // The reload after a death, once the program's web processes have stopped dying.
    static gboolean OnRecover(gpointer data)
    {
        auto* view = static_cast<CHtmlView*>(data);
        Impl& impl = *view->m_impl;
        impl.recoverySource = 0;
        gint64 quietMs = (g_get_monotonic_time() - g_lastDeathUs) / 1000;
        if (quietMs < kQuietMs) {
            impl.recoverySource = g_timeout_add(static_cast<guint>(kQuietMs - quietMs), OnRecover, view);
        } else if (view->GetSafeHwnd() && impl.web) {
            ++impl.recoveries;
            webkit_web_view_load_uri(impl.web, impl.intended.c_str());
        }
        return G_SOURCE_REMOVE;
    }
};

CHtmlView::CHtmlView() : m_impl(std::make_unique<Impl>())
{
}

CHtmlView::~CHtmlView()
{
    WndAccess::Release(*this, false);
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
    g_liveViews.push_back(m_impl->web);
    WndAccess::Attach(*this, web, true);
    auto& handlers = WndAccess::NativeOf(*this).handlers;
    handlers.push_back(g_signal_connect(web, "create", G_CALLBACK(Impl::OnCreate), this));
    handlers.push_back(g_signal_connect(web, "load-changed", G_CALLBACK(Impl::OnLoadChanged), this));
    handlers.push_back(g_signal_connect(web, "web-process-terminated", G_CALLBACK(Impl::OnProcessTerminated), this));
    handlers.push_back(g_signal_connect(web, "decide-policy", G_CALLBACK(Impl::OnDecidePolicy), this));
    handlers.push_back(g_signal_connect(web, "button-press-event", G_CALLBACK(Impl::OnInput), this));
    handlers.push_back(g_signal_connect(web, "key-press-event", G_CALLBACK(Impl::OnInput), this));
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
    auto& native = WndAccess::NativeOf(*this);
    native.x = x;
    native.y = y;
    WndWidgets::SetSize(*this, nWidth, nHeight);
    WndWidgets::Place(*m_pParentWnd, native.widget, x, y, nWidth, nHeight);
}

void CHtmlView::Navigate2(const std::string& url, DWORD dwFlags, const char*)
{
    if (!m_impl->web || url.empty())
        return;
    m_impl->intended = url;
    std::string utf8 = TextEncoding::ToUtf8(url);
    const char* shown = webkit_web_view_get_uri(m_impl->web);
    if ((dwFlags & navNoHistory) && shown && *shown && !webkit_web_view_is_loading(m_impl->web)) {
        // The page replaces itself: the engine offers no load that leaves history alone.
        CallFunction("location.replace", url);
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
    if (m_impl->web)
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
    if (!m_impl->web || GetLocationURL().empty())
        return FALSE;
    std::string body = "return " + function + "(argument);";
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "argument", "s", TextEncoding::ToUtf8(argument).c_str());
    webkit_web_view_call_async_javascript_function(m_impl->web, body.c_str(), -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    return TRUE;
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
