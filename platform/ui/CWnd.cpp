#include "platform/ui/CWnd.h"

#include <mutex>
#include <unordered_map>

#include <gtk/gtk.h>

#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/TextEncoding.h"
#include "platform/ui/WindowHandle.h"
#include "platform/ui/WindowRegistry.h"
#include "platform/ui/WndNative.h"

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
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pBaseMap) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->nMessage != 0; ++entry) {
            if (Matches(*entry, message, wParam))
                return (this->*entry->pfn)(wParam, lParam);
        }
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        DestroyWindow();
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

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    if (!m_hWnd)
        return 0;
    KillTimer(nIDEvent);
    auto* target = new TimerTarget{this, nIDEvent};
    m_pNative->timers[nIDEvent] = g_timeout_add_full(G_PRIORITY_DEFAULT, nElapse, OnTimerTick, target, DeleteTimerTarget);
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    auto it = m_pNative->timers.find(nIDEvent);
    if (it == m_pNative->timers.end())
        return FALSE;
    g_source_remove(it->second);
    m_pNative->timers.erase(it);
    return TRUE;
}

void CWnd::SetWindowText(const char* text)
{
    m_strText = text ? text : "";
    if (auto* widget = static_cast<GtkWidget*>(m_pNative->widget)) {
        std::string utf8 = TextEncoding::ToUtf8(m_strText);
        if (GTK_IS_WINDOW(widget))
            gtk_window_set_title(GTK_WINDOW(widget), utf8.c_str());
        else if (GTK_IS_LABEL(widget))
            gtk_label_set_text(GTK_LABEL(widget), utf8.c_str());
        else if (GTK_IS_BUTTON(widget))
            gtk_button_set_label(GTK_BUTTON(widget), utf8.c_str());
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
    if (!m_hWnd || m_pNative->destroying)
        return FALSE;
    m_pNative->destroying = true;
    WindowProc(WM_DESTROY, 0, 0);
    WndAccess::Release(*this, true);
    return TRUE;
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
    if (!WindowRegistry::Register(this, className, m_strText))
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

LRESULT WndAccess::Deliver(uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        auto it = g_live.find(serial);
        if (it != g_live.end())
            wnd = it->second;
    }
    // Only the UI thread (this one) destroys windows, so wnd stays valid from here on.
    return wnd ? wnd->WindowProc(message, wParam, lParam) : 0;
}
