#include "platform/ui/CWnd.h"

#include <mutex>
#include <unordered_map>

#include <gtk/gtk.h>

#include "platform/ipc/WindowHandle.h"
#include "platform/ipc/WindowRegistry.h"
#include "platform/sys/ThreadChecker.h"
#include "platform/ui/CDC.h"
#include "platform/ui/CMessageBox.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/TextEncoding.h"
#include "platform/ui/WndNative.h"
#include "platform/ui/WndWidgets.h"

namespace {

// Windows that exist now, by serial: lets queued messages and handles find out whether
// their window is still there. Written on the UI thread, read from any thread.
std::mutex g_liveMutex;
std::unordered_map<uint64_t, CWnd*> g_live;
std::atomic<uint64_t> g_nextSerial{1};

const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, 0, nullptr}};

struct TimerTarget
{
    CWnd* wnd;
    UINT_PTR id;
};

gboolean OnTimerTick(gpointer data)
{
    auto* target = static_cast<TimerTarget*>(data);
    // The handler may kill this timer or destroy the window: the target stays valid until
    // this returns (the source holds it), and nothing after the call touches the window.
    target->wnd->WindowProc(WM_TIMER, target->id, 0);
    return G_SOURCE_CONTINUE;
}

void DeleteTimerTarget(gpointer data)
{
    delete static_cast<TimerTarget*>(data);
}

bool Matches(const AFX_MSGMAP_ENTRY& entry, UINT message, WPARAM wParam)
{
    if (entry.nMessage != message || !entry.pfn)
        return false;
    if (entry.nID == 0)
        return true;
    if (message == WM_COMMAND)
        return (wParam & 0xFFFF) == entry.nID;
    if (message == WM_TIMER)
        return wParam == entry.nID;
    return true;
}

} // namespace

const AFX_MSGMAP CWnd::messageMap = {nullptr, kNoEntries};

CWnd::CWnd() : m_pNative(std::make_unique<Native>())
{
}

CWnd::~CWnd()
{
    if (m_hWnd || m_pNative->widget)
        WndAccess::Release(*this, false);
}

const AFX_MSGMAP* CWnd::GetMessageMap() const
{
    return &messageMap;
}

HWND CWnd::GetSafeHwnd() const
{
    return m_hWnd.get();
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_liveMutex);
    for (const auto& live : g_live) {
        if (live.second->m_hWnd.get() == hWnd)
            return live.second;
    }
    return nullptr;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pBaseMap) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->nMessage != 0; ++entry) {
            if (Matches(*entry, message, wParam))
                return (this->*entry->pfn)(wParam, lParam);
        }
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
        DestroyWindow();
    if (message == kWindowOpMessage) {
        switch (wParam) {
        case kOpIsIconic:
            return IsIconic();
        case kOpShow:
            return ShowWindow(static_cast<int>(lParam));
        case kOpForeground:
            return SetForegroundWindow();
        default:
            break;
        }
    }
    return 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUIT) {
        MessageLoop::PostQuit(static_cast<int>(wParam));
        return TRUE;
    }
    return MessageLoop::Post(m_pNative->serial.load(), message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (MessageLoop::IsUiThread())
        return m_hWnd ? WindowProc(message, wParam, lParam) : 0;
    return MessageLoop::SendFromOtherThread(m_pNative->serial.load(), message, wParam, lParam);
}

BOOL CWnd::PostTask(std::function<void()> task)
{
    return MessageLoop::PostTask(m_pNative->serial.load(), std::move(task)) ? TRUE : FALSE;
}

BOOL CWnd::SendTask(std::function<void()> task)
{
    if (MessageLoop::IsUiThread()) {
        if (!m_hWnd || !task)
            return FALSE;
        task();
        return TRUE;
    }
    return MessageLoop::SendTaskFromOtherThread(m_pNative->serial.load(), std::move(task)) ? TRUE : FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    if (!m_hWnd)
        return 0;
    KillTimer(nIDEvent);
    auto* target = new TimerTarget{this, nIDEvent};
    m_pNative->timers[nIDEvent] = g_timeout_add_full(G_PRIORITY_DEFAULT, nElapse, OnTimerTick, target, DeleteTimerTarget);
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    auto it = m_pNative->timers.find(nIDEvent);
    if (it == m_pNative->timers.end())
        return FALSE;
    g_source_remove(it->second);
    m_pNative->timers.erase(it);
    return TRUE;
}

void CWnd::SetWindowText(const char* text)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    m_strText = text ? text : "";
    if (auto* widget = static_cast<GtkWidget*>(m_pNative->widget)) {
        std::string utf8 = TextEncoding::ToUtf8(m_strText);
        if (GTK_IS_WINDOW(widget))
            gtk_window_set_title(GTK_WINDOW(widget), utf8.c_str());
        else if (GTK_IS_LABEL(widget))
            gtk_label_set_text(GTK_LABEL(widget), utf8.c_str());
        else if (GTK_IS_BUTTON(widget))
            gtk_button_set_label(GTK_BUTTON(widget), utf8.c_str());
        else
            WndWidgets::Invalidate(*this, false); // a window that draws its text itself
    }
    if (m_hWnd && !m_strClassName.empty())
        WindowRegistry::UpdateCaption(this, m_strText);
}

std::string CWnd::GetWindowText() const
{
    return m_strText;
}

BOOL CWnd::DestroyWindow()
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    if (!m_hWnd || m_pNative->destroying)
        return FALSE;
    m_pNative->destroying = true;
    WindowProc(WM_DESTROY, 0, 0);
    // The children go with their parent, each with its own WM_DESTROY.
    WndWidgets::ForEachChild(*this, [](CWnd& child) { child.DestroyWindow(); });
    WndAccess::Release(*this, true);
    PostNcDestroy(); // may delete this
    return TRUE;
}

int CWnd::MessageBox(const char* lpszText, const char* lpszCaption, UINT)
{
    CMessageBox box(this, lpszText ? lpszText : "", lpszCaption ? lpszCaption : "");
    return box.DoModal();
}

BOOL CWnd::Create(const char*, const char* lpszWindowName, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd,
                  UINT nID)
{
    if (m_hWnd || !pParentWnd || !pParentWnd->m_hWnd || !pParentWnd->m_pNative->fixed)
        return FALSE;
    m_pParentWnd = pParentWnd;
    m_nID = nID;
    m_dwStyle = dwStyle;
    void* widget = WndWidgets::MakeChild(*this, GetWindowKind());
    SetWindowText(lpszWindowName);
    m_pNative->x = rect.left;
    m_pNative->y = rect.top;
    WndWidgets::SetSize(*this, rect.Width(), rect.Height());
    WndWidgets::Place(*pParentWnd, widget, rect.left, rect.top, rect.Width(), rect.Height());
    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        DestroyWindow();
        return FALSE;
    }
    if (m_hWnd && (dwStyle & WS_VISIBLE))
        gtk_widget_show(static_cast<GtkWidget*>(widget));
    return m_hWnd ? TRUE : FALSE;
}

long CWnd::SetWindowLong(int nIndex, long dwNewLong)
{
    if (nIndex != GWL_STYLE)
        return 0;
    long previous = static_cast<long>(m_dwStyle);
    m_dwStyle = static_cast<DWORD>(dwNewLong);
    return previous;
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    if (!m_hWnd || !m_pParentWnd)
        return;
    m_pNative->x = x;
    m_pNative->y = y;
    WndWidgets::SetSize(*this, nWidth, nHeight);
    WndWidgets::Place(*m_pParentWnd, m_pNative->widget, x, y, nWidth, nHeight);
    if (bRepaint)
        WndWidgets::Invalidate(*this, false);
}

void CWnd::GetClientRect(CRect* lpRect) const
{
    if (lpRect)
        *lpRect = CRect(0, 0, m_pNative->width, m_pNative->height);
}

void CWnd::GetWindowRect(CRect* lpRect) const
{
    if (lpRect)
        *lpRect = CRect(m_pNative->x, m_pNative->y, m_pNative->x + m_pNative->width, m_pNative->y + m_pNative->height);
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    auto* widget = static_cast<GtkWidget*>(m_pNative->widget);
    if (!widget)
        return FALSE;
    BOOL wasVisible = gtk_widget_get_visible(widget);
    if (nCmdShow == SW_HIDE)
        gtk_widget_hide(widget);
    else
        gtk_widget_show(widget);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    auto* widget = static_cast<GtkWidget*>(m_pNative->widget);
    return widget && gtk_widget_get_visible(widget) ? TRUE : FALSE;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    auto* widget = static_cast<GtkWidget*>(m_pNative->widget);
    if (!widget)
        return FALSE;
    BOOL wasDisabled = !gtk_widget_get_sensitive(widget);
    gtk_widget_set_sensitive(widget, bEnable ? TRUE : FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    auto* widget = static_cast<GtkWidget*>(m_pNative->widget);
    return widget && gtk_widget_get_sensitive(widget) ? TRUE : FALSE;
}

BOOL CWnd::RedrawWindow(const CRect*, void*, UINT flags)
{
    if (!m_hWnd)
        return FALSE;
    if (flags & RDW_INVALIDATE)
        WndWidgets::Invalidate(*this, (flags & RDW_ALLCHILDREN) != 0);
    return TRUE;
}

void CWnd::Invalidate(BOOL)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    if (m_hWnd)
        WndWidgets::Invalidate(*this, false);
}

CDC* CWnd::GetDC()
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    if (m_pNative->paintCr)
        return new CDC(m_pNative->paintCr);
    if (!m_hWnd || !m_pNative->widget)
        return new CDC(nullptr);
    auto* cr = static_cast<cairo_t*>(WndWidgets::OverlayContext(*this));
    CDC* dc = new CDC(cr);
    cairo_destroy(cr);
    return dc;
}

int CWnd::ReleaseDC(CDC* pDC)
{
    if (!pDC)
        return 0;
    bool outsidePainting = !m_pNative->paintCr && pDC->GetNativeContext();
    delete pDC;
    if (outsidePainting && m_hWnd)
        WndWidgets::CommitOverlay(*this);
    return 1;
}

void CWnd::AttachHandle()
{
    if (m_hWnd)
        return;
    MessageLoop::SetUiThreadIfUnset();
    m_hWnd = std::make_unique<HWND__>();
    m_hWnd->pLocal = this;
    uint64_t serial = g_nextSerial++;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live[serial] = this;
    }
    m_pNative->serial = serial;
}

void CWnd::RegisterTopLevel(const std::string& className)
{
    if (!m_hWnd || className.empty())
        return;
    m_strClassName = className;
    WindowRegistry::Endpoint endpoint;
    endpoint.handle = GetSafeHwnd();
    endpoint.send = [this](UINT message, WPARAM wParam, LPARAM lParam) { return SendMessage(message, wParam, lParam); };
    endpoint.post = [this](UINT message, WPARAM wParam, LPARAM lParam) { return PostMessage(message, wParam, lParam); };
    if (!WindowRegistry::Register(this, std::move(endpoint), className, m_strText))
        g_debug("window \"%s\" (%s) cannot be found by other programs", m_strText.c_str(), className.c_str());
}

void CWnd::DetachHandle()
{
    uint64_t serial = m_pNative->serial.exchange(0);
    if (serial != 0) {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.erase(serial);
    }
    m_hWnd.reset();
}

void WndAccess::Attach(CWnd& wnd, void* widget, bool ownsWidget)
{
    Native& native = *wnd.m_pNative;
    if (native.widget)
        g_object_unref(native.widget);
    native.widget = g_object_ref_sink(widget);
    native.ownsWidget = ownsWidget;
    wnd.AttachHandle();
}

void WndAccess::Release(CWnd& wnd, bool endsMainWindow)
{
    Native& native = *wnd.m_pNative;
    WndWidgets::Release(wnd);
    for (const auto& timer : native.timers)
        g_source_remove(timer.second);
    native.timers.clear();

    auto* widget = static_cast<GtkWidget*>(native.widget);
    for (unsigned long handler : native.handlers) {
        if (widget && g_signal_handler_is_connected(widget, handler))
            g_signal_handler_disconnect(widget, handler);
    }
    native.handlers.clear();

    if (!wnd.m_strClassName.empty()) {
        WindowRegistry::Unregister(&wnd);
        wnd.m_strClassName.clear();
    }
    if (widget) {
        if (native.ownsWidget)
            gtk_widget_destroy(widget);
        native.widget = nullptr;
        g_object_unref(widget);
    }

    bool hadWindow = wnd.m_hWnd != nullptr;
    wnd.DetachHandle();
    native.destroying = false;

    CWinApp* app = AfxGetApp();
    if (endsMainWindow && hadWindow && app && app->m_pMainWnd == &wnd) {
        app->m_pMainWnd = nullptr;
        MessageLoop::PostQuit(0);
    }
}

namespace {

CWnd* LiveWindow(uint64_t serial)
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    auto it = g_live.find(serial);
    return it != g_live.end() ? it->second : nullptr;
}

} // namespace

LRESULT WndAccess::Deliver(uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the UI thread (this one) destroys windows, so wnd stays valid from here on.
    CWnd* wnd = LiveWindow(serial);
    return wnd ? wnd->WindowProc(message, wParam, lParam) : 0;
}

bool WndAccess::RunTask(uint64_t serial, const std::function<void()>& task)
{
    if (!LiveWindow(serial))
        return false;
    task();
    return true;
}
