/*
 * Joins each CWnd to its GTK widget. Attach takes the widget, sinking a floating reference, and
 * gives the window a handle and a serial entered in g_live, by which queued messages, tasks and
 * FromHandle find live windows; Release undoes this in order. A container is an event box around a
 * SizelessFixed whose signals become erase, paint and mouse messages; a push button reports clicks
 * to its parent as WM_COMMAND. Timers are GLib timeout sources by id, and drawing outside painting
 * is recorded in an overlay replayed over the erased background.
 */
#include "platform/ui/NativeWindow.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <gtk/gtk.h>

#include "platform/ipc/WindowHandle.h"
#include "platform/ipc/WindowRegistry.h"
#include "platform/sys/ThreadChecker.h"
#include "platform/ui/CDC.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/GObjectPtr.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/SizelessFixed.h"
#include "platform/ui/TextEncoding.h"

namespace {

// Key under which a widget carries its CWnd, so ForEachChild can map a fixed's children back to
// windows.
constexpr const char* kWndKey = "qor-wnd";

// The toolkit's push buttons keep the sizes the layer gives them (a tab's "x" is 15 x 15).
constexpr const char* kPushStyleClass = "qor-push";
constexpr const char* kPushStyle = R"css(
.qor-push { min-height: 0; min-width: 0; padding: 0; }
)css";

// Windows that exist now, by serial: lets queued messages and handles find out whether
// their window is still there. Written on the UI thread, read from any thread.
std::mutex g_liveMutex;
std::unordered_map<uint64_t, CWnd*> g_live;
// Starts at 1 and only grows, so a serial is not reused and 0 means no window.
std::atomic<uint64_t> g_nextSerial{1};

// Locked because the map is read from any thread while the UI thread writes it.
CWnd* LiveWindow(uint64_t serial)
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    auto it = g_live.find(serial);
    return it != g_live.end() ? it->second : nullptr;
}

struct TimerTarget
{
    CWnd* wnd;
    UINT_PTR id;
};

// Called each interval; returning CONTINUE keeps the source until KillTimer or Release removes it,
// and removal frees the target through DeleteTimerTarget.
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

void InstallPushStyle()
{
    // One provider for the process, added to the screen once; while there is no default screen
    // nothing is installed and a later call tries again.
    static GObjectPtr<GtkCssProvider> provider;
    GdkScreen* screen = gdk_screen_get_default();
    if (provider || !screen)
        return;
    provider.reset(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kPushStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Packs x into the low 16 bits and y into the high 16, as a mouse message's lParam: x 10, y 20
// gives 0x0014000A; a negative coordinate keeps its two's-complement low word.
LPARAM PointParam(double x, double y)
{
    auto ix = static_cast<int>(x), iy = static_cast<int>(y);
    return static_cast<LPARAM>((static_cast<uint32_t>(iy & 0xFFFF) << 16) | static_cast<uint32_t>(ix & 0xFFFF));
}

} // namespace

// Each gets the NativeWindow as its data; the window outlives its handlers (Release
// disconnects them).
struct NativeWindow::Callbacks
{
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data)
    {
        auto& native = *static_cast<NativeWindow*>(data);
        // Set only across the erase and paint messages, and cleared before the overlay is
        // replayed.
        native.m_paintCr = cr;
        {
            // Scoped so that this CDC is gone before WM_PAINT or the overlay uses the same
            // context.
            CDC dc(cr);
            native.m_wnd.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc));
        }
        // What was drawn outside painting is the window's look until it is next invalidated:
        // it takes the place of the painting rather than lying over it, as a mostly clear
        // cell (a button's normal look) must not let the cell shown before show through.
        if (!native.m_overlay)
            native.m_wnd.SendMessage(WM_PAINT);
        native.m_paintCr = nullptr;
        if (native.m_overlay) {
            cairo_save(cr);
            cairo_set_source_surface(cr, native.m_overlay, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        return FALSE; // the children are drawn on top
    }

    static gboolean OnHoverDue(gpointer data)
    {
        auto& native = *static_cast<NativeWindow*>(data);
        // Zeroed first because returning REMOVE destroys this source, so StopHoverWait must not
        // remove it again.
        native.m_hoverSource = 0;
        // Only a hover still asked for is reported, and only once; Track must ask again for the
        // next one.
        if (native.m_trackFlags & TME_HOVER) {
            native.m_trackFlags &= ~TME_HOVER;
            native.m_wnd.SendMessage(WM_MOUSEHOVER);
        }
        return G_SOURCE_REMOVE;
    }

    static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data)
    {
        CWnd& wnd = static_cast<NativeWindow*>(data)->m_wnd;
        // A disabled window gets no WM_MOUSEMOVE, but the event is still taken so it goes no
        // further up.
        if (wnd.IsWindowEnabled())
            wnd.SendMessage(WM_MOUSEMOVE, 0, PointParam(event->x, event->y));
        return TRUE;
    }

    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data)
    {
        if (event->detail == GDK_NOTIFY_INFERIOR)
            return FALSE; // onto one of its own children: still inside
        auto& native = *static_cast<NativeWindow*>(data);
        native.StopHoverWait();
        // Leaving ends any hover wait; a requested leave notice clears all tracking, so both must
        // be asked for anew.
        native.m_trackFlags &= ~TME_HOVER;
        if (native.m_trackFlags & TME_LEAVE) {
            native.m_trackFlags = 0;
            native.m_wnd.SendMessage(WM_MOUSELEAVE);
        }
        return FALSE;
    }

    static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data)
    {
        CWnd& wnd = static_cast<NativeWindow*>(data)->m_wnd;
        // Only the primary button counts; other buttons, and any press on a disabled window, are
        // swallowed.
        if (event->button != GDK_BUTTON_PRIMARY || !wnd.IsWindowEnabled())
            return TRUE;
        // GTK reports a double click as a second GDK_BUTTON_PRESS followed by GDK_2BUTTON_PRESS,
        // so a double click gives down, up, down, double-click, up; triple presses send nothing.
        if (event->type == GDK_BUTTON_PRESS)
            wnd.SendMessage(WM_LBUTTONDOWN, 0, PointParam(event->x, event->y));
        else if (event->type == GDK_2BUTTON_PRESS)
            wnd.SendMessage(WM_LBUTTONDBLCLK, 0, PointParam(event->x, event->y));
        return TRUE;
    }

    static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data)
    {
        CWnd& wnd = static_cast<NativeWindow*>(data)->m_wnd;
        if (event->button == GDK_BUTTON_PRIMARY && wnd.IsWindowEnabled())
            wnd.SendMessage(WM_LBUTTONUP, 0, PointParam(event->x, event->y));
        return TRUE;
    }

    static void OnPushClicked(GtkButton*, gpointer data)
    {
        CWnd& wnd = static_cast<NativeWindow*>(data)->m_wnd;
        // A button without a parent reports nothing; wParam holds BN_CLICKED in its high word and
        // the id's low 16 bits in its low word, lParam the button's handle.
        if (CWnd* parent = wnd.GetParent())
            parent->SendMessage(WM_COMMAND, (static_cast<WPARAM>(BN_CLICKED) << 16) | (wnd.GetDlgCtrlID() & 0xFFFF),
                                reinterpret_cast<LPARAM>(wnd.GetSafeHwnd()));
    }
};

NativeWindow::NativeWindow(CWnd& wnd) : m_wnd(wnd)
{
}

NativeWindow::~NativeWindow()
{
    // Only a window still holding a handle or widget is released, and with endsMainWindow false,
    // so destruction through the destructor posts no quit.
    if (m_hWnd || m_widget)
        Release(false);
}

void NativeWindow::AttachHandle()
{
    if (m_hWnd)
        return;
    MessageLoop::SetUiThreadIfUnset();
    m_hWnd = std::make_unique<HWND__>();
    m_hWnd->pLocal = &m_wnd;
    uint64_t serial = g_nextSerial++;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live[serial] = &m_wnd;
    }
    // Stored after g_live holds the entry, so any serial read from m_serial can already be found.
    m_serial = serial;
}

void NativeWindow::DetachHandle()
{
    // The serial is reset to 0 first, so the window offers none any more; once the entry is
    // erased, items queued for the old serial find no window.
    uint64_t serial = m_serial.exchange(0);
    if (serial != 0) {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.erase(serial);
    }
    m_hWnd.reset();
}

CWnd* NativeWindow::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_liveMutex);
    // A linear search of live windows by handle under the lock; the handle of a gone window
    // matches none.
    for (const auto& live : g_live) {
        if (live.second->GetSafeHwnd() == hWnd)
            return live.second;
    }
    return nullptr;
}

LRESULT NativeWindow::Deliver(uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the UI thread (this one) destroys windows, so wnd stays valid from here on.
    CWnd* wnd = LiveWindow(serial);
    return wnd ? wnd->WindowProc(message, wParam, lParam) : 0;
}

bool NativeWindow::RunTask(uint64_t serial, const std::function<void()>& task)
{
    // The task runs only while its window lives; false tells a waiting sender that it was dropped.
    if (!LiveWindow(serial))
        return false;
    task();
    return true;
}

void NativeWindow::Attach(GtkWidget* widget, bool ownsWidget)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    if (m_widget)
        g_object_unref(m_widget);
    // ref_sink takes over a floating reference or adds one, so this object holds its own
    // reference, which Release drops.
    m_widget = GTK_WIDGET(g_object_ref_sink(widget));
    // Widgets from AttachControl pass false here, so Release only unreferences them and never
    // destroys them.
    m_ownsWidget = ownsWidget;
    AttachHandle();
}

void NativeWindow::AttachControl(GtkWidget* widget, const std::string& text)
{
    m_wnd.m_strText = text;
    Attach(widget, false);
}

void NativeWindow::Release(bool endsMainWindow)
{
    // A window object that never had a window may go on any thread.
    QOR_CHECK_THREAD_IS((!m_widget && !m_hWnd) || MessageLoop::IsUiThread());
    // The order matters: the hover wait, overlay, back-pointer, timers and signal connections go
    // before the widget, so no callback reaches this window while or after it is destroyed.
    StopHoverWait();
    m_trackFlags = 0;
    DropOverlay();
    if (m_widget)
        g_object_set_data(G_OBJECT(m_widget), kWndKey, nullptr);
    m_fixed = nullptr;
    for (const auto& timer : m_timers)
        g_source_remove(timer.second);
    m_timers.clear();
    m_connections.clear();

    // Only a registered top-level window has a class name; clearing it makes Unregister run once.
    if (!m_wnd.m_strClassName.empty()) {
        WindowRegistry::Unregister(&m_wnd);
        m_wnd.m_strClassName.clear();
    }
    if (GtkWidget* widget = std::exchange(m_widget, nullptr)) {
        if (m_ownsWidget)
            gtk_widget_destroy(widget);
        g_object_unref(widget);
    }

    bool hadWindow = m_hWnd != nullptr;
    DetachHandle();
    m_destroying = false;

    CWinApp* app = AfxGetApp();
    // Only when the caller asks for it, and only for the application's current main window, is
    // m_pMainWnd cleared and a quit with code 0 posted.
    if (endsMainWindow && hadWindow && app && app->m_pMainWnd == &m_wnd) {
        app->m_pMainWnd = nullptr;
        MessageLoop::PostQuit(0);
    }
}

bool NativeWindow::BeginDestroy()
{
    // Refuses a window without a handle and a second destroy while one is under way, so re-entry
    // does nothing.
    if (!m_hWnd || m_destroying)
        return false;
    m_destroying = true;
    return true;
}

GtkWindow* NativeWindow::TopLevel() const
{
    return m_widget && GTK_IS_WINDOW(m_widget) ? GTK_WINDOW(m_widget) : nullptr;
}

void NativeWindow::ShowText(const std::string& text)
{
    if (!m_widget)
        return;
    // GTK takes UTF-8, so the text is converted before it is shown.
    std::string utf8 = TextEncoding::ToUtf8(text);
    if (GTK_IS_WINDOW(m_widget))
        gtk_window_set_title(GTK_WINDOW(m_widget), utf8.c_str());
    else if (GTK_IS_LABEL(m_widget))
        gtk_label_set_text(GTK_LABEL(m_widget), utf8.c_str());
    else if (GTK_IS_BUTTON(m_widget))
        gtk_button_set_label(GTK_BUTTON(m_widget), utf8.c_str());
    else
        Invalidate(false); // a window that draws its text itself
}

bool NativeWindow::Show(bool show)
{
    if (!m_widget)
        return false;
    bool wasVisible = gtk_widget_get_visible(m_widget);
    if (show)
        gtk_widget_show(m_widget);
    else
        gtk_widget_hide(m_widget);
    return wasVisible;
}

bool NativeWindow::IsVisible() const
{
    return m_widget && gtk_widget_get_visible(m_widget);
}

bool NativeWindow::Enable(bool enable)
{
    if (!m_widget)
        return false;
    bool wasDisabled = !gtk_widget_get_sensitive(m_widget);
    gtk_widget_set_sensitive(m_widget, enable ? TRUE : FALSE);
    return wasDisabled;
}

bool NativeWindow::IsEnabled() const
{
    return m_widget && gtk_widget_get_sensitive(m_widget);
}

void NativeWindow::ShowFraction(double fraction)
{
    if (m_widget && GTK_IS_PROGRESS_BAR(m_widget))
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_widget), fraction);
}

void NativeWindow::Connect(const char* signal, void (*handler)(), void* data, GtkWidget* instance)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    // The signal is connected on instance when given, else on this window's widget; m_connections
    // holds it until Release clears them.
    m_connections.emplace_back(G_OBJECT(instance ? instance : m_widget), signal, handler, data);
}

void NativeWindow::SetTimer(UINT_PTR id, unsigned elapseMs)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    // Killing first makes a repeated id restart its timer rather than run two sources.
    KillTimer(id);
    auto* target = new TimerTarget{&m_wnd, id};
    // The source owns the target: DeleteTimerTarget frees it when the source is removed.
    m_timers[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, elapseMs, OnTimerTick, target, DeleteTimerTarget);
}

bool NativeWindow::KillTimer(UINT_PTR id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    g_source_remove(it->second);
    m_timers.erase(it);
    return true;
}

GtkWidget* NativeWindow::MakeContainer()
{
    GtkWidget* box = gtk_event_box_new();
    // An event box without a visible window takes events but draws nothing beneath, so where the
    // window draws nothing its parent shows through.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    GtkWidget* fixed = SizelessFixed::New();
    gtk_container_add(GTK_CONTAINER(box), fixed);
    gtk_widget_show(fixed);
    // Motion, button and crossing events are asked for so the handlers that ConnectContainer adds
    // receive them.
    gtk_widget_add_events(box, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    m_fixed = GTK_FIXED(fixed);
    return box;
}

void NativeWindow::ConnectContainer(GtkWidget* box)
{
    Connect("draw", G_CALLBACK(Callbacks::OnDraw), this, box);
    Connect("motion-notify-event", G_CALLBACK(Callbacks::OnMotion), this, box);
    Connect("leave-notify-event", G_CALLBACK(Callbacks::OnLeave), this, box);
    Connect("button-press-event", G_CALLBACK(Callbacks::OnButtonPress), this, box);
    Connect("button-release-event", G_CALLBACK(Callbacks::OnButtonRelease), this, box);
}

GtkWidget* NativeWindow::MakeChild(CWnd::WindowKind kind)
{
    GtkWidget* widget = nullptr;
    switch (kind) {
    case CWnd::WindowKind::Container:
        widget = MakeContainer();
        break;
    case CWnd::WindowKind::Passive:
        widget = SizelessFixed::New(); // no window of its own: the mouse goes to the parent
        break;
    case CWnd::WindowKind::PushButton:
        InstallPushStyle();
        widget = gtk_button_new_with_label("");
        gtk_style_context_add_class(gtk_widget_get_style_context(widget), kPushStyleClass);
        gtk_widget_set_focus_on_click(widget, FALSE);
        break;
    }
    // Tagged before it is placed anywhere, so the parent's ForEachChild finds this window.
    g_object_set_data(G_OBJECT(widget), kWndKey, &m_wnd);
    Attach(widget, true);
    if (kind == CWnd::WindowKind::Container)
        ConnectContainer(widget);
    else if (kind == CWnd::WindowKind::Passive)
        Connect("draw", G_CALLBACK(Callbacks::OnDraw), this);
    else
        Connect("clicked", G_CALLBACK(Callbacks::OnPushClicked), this);
    return widget;
}

GtkWidget* NativeWindow::MakeContent()
{
    // The same container as a child window's, but not tagged with kWndKey; its fixed becomes this
    // window's m_fixed, into which children are placed.
    GtkWidget* box = MakeContainer();
    ConnectContainer(box);
    return box;
}

void NativeWindow::PlaceIn(NativeWindow& parent, const CRect& rect)
{
    // Position and size are kept even when there is no parent fixed or widget to place yet.
    m_x = rect.left;
    m_y = rect.top;
    SetSize(rect.Width(), rect.Height());
    if (!parent.m_fixed || !m_widget)
        return;
    // A widget already in this parent is moved; any other is put into the fixed.
    if (gtk_widget_get_parent(m_widget) == GTK_WIDGET(parent.m_fixed))
        gtk_fixed_move(parent.m_fixed, m_widget, m_x, m_y);
    else
        gtk_fixed_put(parent.m_fixed, m_widget, m_x, m_y);
    // Negative sizes are requested as 0, since GTK reads -1 as no request.
    gtk_widget_set_size_request(m_widget, std::max(m_width, 0), std::max(m_height, 0));
}

void NativeWindow::SetSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void NativeWindow::DropOverlay()
{
    if (m_overlay) {
        cairo_surface_destroy(m_overlay);
        m_overlay = nullptr;
    }
}

void NativeWindow::Invalidate(bool children)
{
    // Invalidating ends the look drawn outside painting, so the next draw sends WM_PAINT again.
    DropOverlay();
    // With children it recurses through the whole subtree of child windows.
    if (children)
        ForEachChild([](CWnd& child) { child.GetNative().Invalidate(true); });
    if (m_widget)
        gtk_widget_queue_draw(m_widget);
}

void NativeWindow::ForEachChild(const std::function<void(CWnd&)>& fn)
{
    if (!m_fixed)
        return;
    // Collected before fn runs and after the list is freed, so fn may change the children.
    std::vector<CWnd*> children;
    GList* list = gtk_container_get_children(GTK_CONTAINER(m_fixed));
    for (GList* item = list; item; item = item->next)
        if (auto* child = static_cast<CWnd*>(g_object_get_data(G_OBJECT(item->data), kWndKey)))
            children.push_back(child);
    g_list_free(list);
    for (CWnd* child : children)
        fn(*child);
}

cairo_t* NativeWindow::OverlayContext()
{
    DropOverlay();
    // An unbounded recording surface that OnDraw replays at 0, 0; it replaces any earlier overlay.
    m_overlay = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    return cairo_create(m_overlay);
}

void NativeWindow::CommitOverlay()
{
    if (m_widget)
        gtk_widget_queue_draw(m_widget);
}

void NativeWindow::StopHoverWait()
{
    if (m_hoverSource) {
        g_source_remove(m_hoverSource);
        m_hoverSource = 0;
    }
}

void NativeWindow::Track(DWORD flags, DWORD hoverMs)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    // Only hover and leave are kept; new flags add to those already tracked, and asking for hover
    // again restarts its wait.
    m_trackFlags |= flags & (TME_HOVER | TME_LEAVE);
    if (flags & TME_HOVER) {
        StopHoverWait();
        m_hoverSource = g_timeout_add(hoverMs, Callbacks::OnHoverDue, this);
    }
}
