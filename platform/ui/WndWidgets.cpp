/*
 * Builds the GTK widgets behind the layer's child windows: containers are an event box holding a
 * fixed that asks for no size, passive windows a bare fixed, push buttons a restyled GtkButton.
 * Signal handlers turn draws, pointer events and clicks into messages sent to the CWnd passed as
 * their data, and the widget's kWndKey points back to that CWnd so that ForEachChild can find
 * children inside a parent's fixed. Drawing done outside painting is recorded in the overlay
 * surface, which stands in for WM_PAINT until Invalidate discards it. Release clears that
 * back-pointer and stops the hover timeout, both of which hold the raw CWnd pointer.
 */
#include "platform/ui/WndWidgets.h"

#include <gtk/gtk.h>

#include "platform/ui/CDC.h"
#include "platform/ui/GObjectPtr.h"
#include "platform/ui/WndNative.h"

namespace {

// Widget data that points back to the CWnd; cleared in Release, so ForEachChild skips a released
// window.
constexpr const char* kWndKey = "qor-wnd";
constexpr const char* kFixedKey = "qor-fixed";

// The toolkit's push buttons keep the sizes the layer gives them (a tab's "x" is 15 x 15).
constexpr const char* kPushStyleClass = "qor-push";
// Zero minimum sizes and padding, so size requests smaller than the theme's minimum still hold.
constexpr const char* kPushStyle = R"css(
.qor-push { min-height: 0; min-width: 0; padding: 0; }
)css";

// A GtkFixed that asks for no size of its own: a window's size is the one the layer gives it,
// whatever its children's rectangles (a tab placed past the strip's end must not widen the
// strip, nor the strip the top-level window).
struct QorFixed
{
    GtkFixed parent;
};
struct QorFixedClass
{
    GtkFixedClass parentClass;
};
// Defines qor_fixed_get_type, which needs the class and instance init functions below.
G_DEFINE_TYPE(QorFixed, qor_fixed, GTK_TYPE_FIXED)

void NoSize(GtkWidget*, gint* minimum, gint* natural)
{
    *minimum = 0;
    *natural = 0;
}

// Both preferred-size functions report 0 whatever the children, so only the size requests set by
// Place decide a window's size.
void qor_fixed_class_init(QorFixedClass* klass)
{
    GTK_WIDGET_CLASS(klass)->get_preferred_width = NoSize;
    GTK_WIDGET_CLASS(klass)->get_preferred_height = NoSize;
}

void qor_fixed_init(QorFixed*)
{
}

GtkWidget* NewFixed()
{
    return GTK_WIDGET(g_object_new(qor_fixed_get_type(), nullptr));
}

void InstallPushStyle()
{
    // Installed once per process on the default screen; when there is no screen yet, nothing is
    // stored and the next push button tries again.
    static GObjectPtr<GtkCssProvider> provider;
    GdkScreen* screen = gdk_screen_get_default();
    if (provider || !screen)
        return;
    provider.reset(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kPushStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// x goes in the low 16 bits and y in the high 16, each cut to 16 bits: (10.7, 20.2) gives
// 0x0014000A, and x -3 gives 0xFFFD in the low word.
LPARAM PointParam(double x, double y)
{
    auto ix = static_cast<int>(x), iy = static_cast<int>(y);
    return static_cast<LPARAM>((static_cast<uint32_t>(iy & 0xFFFF) << 16) | static_cast<uint32_t>(ix & 0xFFFF));
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data)
{
    auto* wnd = static_cast<CWnd*>(data);
    auto& native = WndAccess::NativeOf(*wnd);
    // The cairo context is published only while the messages run and is cleared before the overlay
    // is painted.
    native.paintCr = cr;
    {
        // Scoped so that this CDC is gone before WM_PAINT creates any of its own.
        CDC dc(cr);
        wnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc));
    }
    // What was drawn outside painting is the window's look until it is next invalidated: it
    // takes the place of the painting rather than lying over it, as a mostly clear cell
    // (a button's normal look) must not let the cell shown before show through.
    if (!native.overlay)
        wnd->SendMessage(WM_PAINT);
    native.paintCr = nullptr;
    if (native.overlay) {
        cairo_save(cr);
        // The recording is replayed at the window's origin, over the erased background.
        cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(native.overlay), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    return FALSE; // the children are drawn on top
}

// Returning G_SOURCE_REMOVE ends the source, so hoverSource is zeroed first to keep StopHoverWait
// from removing it again. The flag is cleared before sending, so a TrackMouseEvent made in the
// handler can arm the wait again.
gboolean OnHoverDue(gpointer data)
{
    auto* wnd = static_cast<CWnd*>(data);
    auto& native = WndAccess::NativeOf(*wnd);
    native.hoverSource = 0;
    if (native.trackFlags & TME_HOVER) {
        native.trackFlags &= ~TME_HOVER;
        wnd->SendMessage(WM_MOUSEHOVER);
    }
    return G_SOURCE_REMOVE;
}

// Zeroing the id keeps a later call from removing a source that is already gone.
void StopHoverWait(WndAccess::Native& native)
{
    if (native.hoverSource) {
        g_source_remove(native.hoverSource);
        native.hoverSource = 0;
    }
}

// Motion over a disabled window is consumed without a message. TRUE stops the event from going on
// to the parent.
gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data)
{
    auto* wnd = static_cast<CWnd*>(data);
    if (!wnd->IsWindowEnabled())
        return TRUE;
    WndAccess::NativeOf(*wnd).pointerInside = true;
    wnd->SendMessage(WM_MOUSEMOVE, 0, PointParam(event->x, event->y));
    return TRUE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data)
{
    if (event->detail == GDK_NOTIFY_INFERIOR)
        return FALSE; // onto one of its own children: still inside
    auto* wnd = static_cast<CWnd*>(data);
    auto& native = WndAccess::NativeOf(*wnd);
    native.pointerInside = false;
    // Leaving cancels any pending hover. A pending leave request is reported once, then every
    // tracking request is dropped until TrackMouseEvent is called again.
    StopHoverWait(native);
    native.trackFlags &= ~TME_HOVER;
    if (native.trackFlags & TME_LEAVE) {
        native.trackFlags = 0;
        wnd->SendMessage(WM_MOUSELEAVE);
    }
    return FALSE;
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* wnd = static_cast<CWnd*>(data);
    // Only the primary button makes messages; other buttons, and any button on a disabled window,
    // are consumed silently.
    if (event->button != GDK_BUTTON_PRIMARY || !wnd->IsWindowEnabled())
        return TRUE;
    // A double click arrives as a press followed by a 2-button press, so it gives WM_LBUTTONDOWN
    // then WM_LBUTTONDBLCLK; triple presses give nothing.
    if (event->type == GDK_BUTTON_PRESS)
        wnd->SendMessage(WM_LBUTTONDOWN, 0, PointParam(event->x, event->y));
    else if (event->type == GDK_2BUTTON_PRESS)
        wnd->SendMessage(WM_LBUTTONDBLCLK, 0, PointParam(event->x, event->y));
    return TRUE;
}

gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* wnd = static_cast<CWnd*>(data);
    if (event->button == GDK_BUTTON_PRIMARY && wnd->IsWindowEnabled())
        wnd->SendMessage(WM_LBUTTONUP, 0, PointParam(event->x, event->y));
    return TRUE;
}

void OnPushClicked(GtkButton*, gpointer data)
{
    auto* wnd = static_cast<CWnd*>(data);
    if (CWnd* parent = wnd->GetParent())
        parent->SendMessage(WM_COMMAND, (static_cast<WPARAM>(BN_CLICKED) << 16) | (wnd->GetDlgCtrlID() & 0xFFFF),
                            reinterpret_cast<LPARAM>(wnd->GetSafeHwnd()));
}

// An input box with a GtkFixed inside: the box draws the window and takes the mouse.
GtkWidget* MakeContainer(CWnd& wnd)
{
    // Without a window of its own the box draws onto its parent's surface, yet it still receives
    // the input events enabled below.
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    GtkWidget* fixed = NewFixed();
    gtk_container_add(GTK_CONTAINER(box), fixed);
    gtk_widget_show(fixed);
    // A GtkFixed gets no events of its own, so the box asks for the pointer events its handlers
    // need.
    gtk_widget_add_events(box, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    auto& native = WndAccess::NativeOf(wnd);
    native.fixed = fixed;
    g_object_set_data(G_OBJECT(box), kFixedKey, fixed);
    return box;
}

void ConnectContainer(CWnd& wnd, GtkWidget* box)
{
    auto& handlers = WndAccess::NativeOf(wnd).handlers;
    handlers.push_back(g_signal_connect(box, "draw", G_CALLBACK(OnDraw), &wnd));
    handlers.push_back(g_signal_connect(box, "motion-notify-event", G_CALLBACK(OnMotion), &wnd));
    handlers.push_back(g_signal_connect(box, "leave-notify-event", G_CALLBACK(OnLeave), &wnd));
    handlers.push_back(g_signal_connect(box, "button-press-event", G_CALLBACK(OnButtonPress), &wnd));
    handlers.push_back(g_signal_connect(box, "button-release-event", G_CALLBACK(OnButtonRelease), &wnd));
}

} // namespace

void* WndWidgets::MakeChild(CWnd& wnd, CWnd::WindowKind kind)
{
    GtkWidget* widget = nullptr;
    switch (kind) {
    case CWnd::WindowKind::Container:
        widget = MakeContainer(wnd);
        break;
    case CWnd::WindowKind::Passive:
        widget = NewFixed(); // no window of its own: the mouse goes to the parent
        break;
    case CWnd::WindowKind::PushButton:
        InstallPushStyle();
        widget = gtk_button_new_with_label("");
        gtk_style_context_add_class(gtk_widget_get_style_context(widget), kPushStyleClass);
        // Clicking does not move the focus to the button.
        gtk_widget_set_focus_on_click(widget, FALSE);
        break;
    }
    // Set before Attach so the widget maps back to wnd from the start. Handler ids are kept in the
    // native handler list so they can be disconnected later.
    g_object_set_data(G_OBJECT(widget), kWndKey, &wnd);
    WndAccess::Attach(wnd, widget, true);
    auto& handlers = WndAccess::NativeOf(wnd).handlers;
    if (kind == CWnd::WindowKind::Container)
        ConnectContainer(wnd, widget);
    else if (kind == CWnd::WindowKind::Passive)
        handlers.push_back(g_signal_connect(widget, "draw", G_CALLBACK(OnDraw), &wnd));
    else
        handlers.push_back(g_signal_connect(widget, "clicked", G_CALLBACK(OnPushClicked), &wnd));
    return widget;
}

void* WndWidgets::MakeContent(CWnd& wnd)
{
    GtkWidget* box = MakeContainer(wnd);
    ConnectContainer(wnd, box);
    return box;
}

// Does nothing when the parent has no fixed. A widget already in the fixed is moved, otherwise
// added. Negative sizes are clamped to 0, because -1 would clear the size request.
void WndWidgets::Place(CWnd& parent, void* widget, int x, int y, int width, int height)
{
    auto* fixed = static_cast<GtkWidget*>(WndAccess::NativeOf(parent).fixed);
    if (!fixed)
        return;
    auto* child = static_cast<GtkWidget*>(widget);
    if (gtk_widget_get_parent(child) == fixed)
        gtk_fixed_move(GTK_FIXED(fixed), child, x, y);
    else
        gtk_fixed_put(GTK_FIXED(fixed), child, x, y);
    gtk_widget_set_size_request(child, std::max(width, 0), std::max(height, 0));
}

// Only records the size; the widget's own size comes from Place.
void WndWidgets::SetSize(CWnd& wnd, int width, int height)
{
    auto& native = WndAccess::NativeOf(wnd);
    native.width = width;
    native.height = height;
}

// Dropping the overlay makes the next draw send WM_PAINT again. With children, the whole subtree
// is cleared before this widget queues its redraw.
void WndWidgets::Invalidate(CWnd& wnd, bool children)
{
    auto& native = WndAccess::NativeOf(wnd);
    if (native.overlay) {
        cairo_surface_destroy(static_cast<cairo_surface_t*>(native.overlay));
        native.overlay = nullptr;
    }
    if (children)
        ForEachChild(wnd, [](CWnd& child) { Invalidate(child, true); });
    if (native.widget)
        gtk_widget_queue_draw(static_cast<GtkWidget*>(native.widget));
}

void WndWidgets::ForEachChild(CWnd& wnd, const std::function<void(CWnd&)>& fn)
{
    auto* fixed = static_cast<GtkWidget*>(WndAccess::NativeOf(wnd).fixed);
    if (!fixed)
        return;
    // Children are collected first and fn runs after the GList is freed; widgets without kWndKey,
    // which are not a CWnd's or have been released, are skipped.
    std::vector<CWnd*> children;
    GList* list = gtk_container_get_children(GTK_CONTAINER(fixed));
    for (GList* item = list; item; item = item->next)
        if (auto* child = static_cast<CWnd*>(g_object_get_data(G_OBJECT(item->data), kWndKey)))
            children.push_back(child);
    g_list_free(list);
    for (CWnd* child : children)
        fn(*child);
}

// Each call discards the previous recording, so only the latest drawing outside painting is shown.
// The recording surface has no bounds, and the cairo_t returned holds a reference the caller must
// release.
void* WndWidgets::OverlayContext(CWnd& wnd)
{
    auto& native = WndAccess::NativeOf(wnd);
    if (native.overlay)
        cairo_surface_destroy(static_cast<cairo_surface_t*>(native.overlay));
    native.overlay = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    return cairo_create(static_cast<cairo_surface_t*>(native.overlay));
}

// Only queues a redraw; OnDraw then paints the overlay in place of WM_PAINT.
void WndWidgets::CommitOverlay(CWnd& wnd)
{
    if (auto* widget = static_cast<GtkWidget*>(WndAccess::NativeOf(wnd).widget))
        gtk_widget_queue_draw(widget);
}

// The hover timeout and the widget data both hold the raw CWnd pointer, so both are cleared here
// before the window can go away.
void WndWidgets::Release(CWnd& wnd)
{
    auto& native = WndAccess::NativeOf(wnd);
    StopHoverWait(native);
    native.trackFlags = 0;
    if (native.overlay) {
        cairo_surface_destroy(static_cast<cairo_surface_t*>(native.overlay));
        native.overlay = nullptr;
    }
    if (auto* widget = static_cast<GtkWidget*>(native.widget))
        g_object_set_data(G_OBJECT(widget), kWndKey, nullptr);
    native.fixed = nullptr;
}

void WndWidgets::Track(CWnd& wnd, DWORD flags, DWORD hoverMs)
{
    auto& native = WndAccess::NativeOf(wnd);
    // Requests add up until they are delivered; bits other than hover and leave are ignored.
    native.trackFlags |= flags & (TME_HOVER | TME_LEAVE);
    // Each hover request restarts the wait from this call, not from the last motion: with hoverMs
    // 400, WM_MOUSEHOVER comes 400 ms later unless the pointer leaves first.
    if (flags & TME_HOVER) {
        StopHoverWait(native);
        native.hoverSource = g_timeout_add(hoverMs, OnHoverDue, &wnd);
    }
}
