/*
 * Wraps a borderless GTK top-level window as a frame and turns its GTK signals into window
 * messages: the close request into WM_CLOSE, Ctrl+P into WM_COMMAND ID_FILE_PRINT, and iconifying
 * and new allocations into WM_SIZE. Impl keeps iconic and maximized flags. Window-state events and
 * ShowWindow set them; IsIconic, CenterWindow and the WM_SIZE type read them. An icon id set
 * before Create is kept and applied when the window is made. Commands left to DefWindowProc go to
 * the active view.
 */
#include "platform/ui/CFrameWndEx.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/sys/Diagnostics.h"
#include "platform/ui/CDC.h"
#include "platform/ui/CView.h"
#include "platform/ui/NativeWindow.h"
#include "platform/ui/WindowIcon.h"

namespace {

// Raises window, shows it and gives it the focus. A request that carries the time of the
// input that asked for it (0: the display's current time) is not taken for a stale one by
// the window manager's focus-stealing rules.
void PresentAt(GtkWindow* window, guint32 time)
{
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    // With no time given, an X11 window asks the X server for its current time, so the request
    // counts as fresh; other backends pass GDK_CURRENT_TIME.
    if (time == 0)
        time = gdkWindow && GDK_IS_X11_WINDOW(gdkWindow) ? gdk_x11_get_server_time(gdkWindow) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(window, time);
}

// The modal boxes open over frame come on top of it with the focus. The window manager
// iconifies a box together with its frame, which then hides itself; shown again without its
// box, the frame would ignore every click while the box waits unseen.
void PresentModalBoxes(GtkWindow* frame)
{
    // The list holds every top-level window of the program; only visible modal ones transient for
    // this frame are presented, and the list is freed afterwards.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* box = GTK_WINDOW(item->data);
        if (gtk_window_get_transient_for(box) == frame && gtk_window_get_modal(box) &&
            gtk_widget_get_visible(GTK_WIDGET(box)))
            PresentAt(box, 0);
    }
    g_list_free(windows);
}

} // namespace

struct CFrameWndEx::Impl
{
    bool iconic = false;
    bool maximized = false;
    UINT iconId = 0; // 0: none

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
    {
        static_cast<CFrameWndEx*>(data)->SendMessage(WM_CLOSE);
        return TRUE; // the window decides whether it goes
    }

    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data)
    {
        auto* frame = static_cast<CFrameWndEx*>(data);
        Impl& impl = *frame->m_impl;
        // Tracked so that a later WM_SIZE says SIZE_MAXIMIZED and CenterWindow leaves a maximised
        // window alone.
        if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
            impl.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
            if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) {
                impl.iconic = true;
                // Minimising sends lParam 0; no client size goes with it.
                frame->SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
            } else if (!(event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN)) {
                // Restored from outside (a taskbar, a pager): shown again, no longer minimised.
                // A window hidden after minimising stays minimised until it is shown.
                impl.iconic = false;
                PresentModalBoxes(frame->m_pNative->TopLevel());
            }
        }
        return FALSE;
    }

    // Shown (again): its modal boxes with it; the moment, for the diagnostics of what brings
    // it back.
    static gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer)
    {
        Diagnostics::Printf("frame mapped at %.3f", Diagnostics::WallClockMs());
        PresentModalBoxes(GTK_WINDOW(widget));
        return FALSE;
    }

    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
    {
        // Only the default modifiers count, so Caps Lock or Num Lock do not block the shortcut,
        // but Ctrl+Shift+P is not print.
        bool control = (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
        // The key value is lowered so that P with Caps Lock on also matches.
        if (!control || gdk_keyval_to_lower(event->keyval) != GDK_KEY_p)
            return FALSE;
        static_cast<CFrameWndEx*>(data)->SendMessage(WM_COMMAND, ID_FILE_PRINT);
        // TRUE keeps the key press from reaching the focused child widget.
        return TRUE;
    }

    static void OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
    {
        auto* frame = static_cast<CFrameWndEx*>(data);
        NativeWindow& native = *frame->m_pNative;
        // An allocation of the size already recorded sends nothing. The resize that QueueResize
        // asks for comes back here with the same size and stops, and Create's SetSize keeps the
        // first allocation of the created size quiet.
        if (allocation->width == native.Width() && allocation->height == native.Height())
            return;
        native.SetSize(allocation->width, allocation->height);
        // Width goes in the low word and height in the high word, each cut to 16 bits: 800 by 600
        // gives 0x02580320.
        LPARAM size = static_cast<LPARAM>((static_cast<uint32_t>(allocation->height & 0xFFFF) << 16) |
                                          static_cast<uint32_t>(allocation->width & 0xFFFF));
        frame->SendMessage(WM_SIZE, frame->m_impl->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, size);
        // Children the handler moved while the window was being allocated are only placed
        // at the next allocation: ask for one once this one is over.
        g_idle_add_full(G_PRIORITY_HIGH_IDLE, QueueResize, g_object_ref(native.Widget()), g_object_unref);
    }

    static gboolean QueueResize(gpointer widget)
    {
        // Runs once from the high-priority idle; the reference taken when it was queued keeps the
        // widget alive until then and is dropped with the source.
        gtk_widget_queue_resize(GTK_WIDGET(widget));
        return G_SOURCE_REMOVE;
    }
};

CFrameWndEx::CFrameWndEx() : m_impl(std::make_unique<Impl>())
{
}

CFrameWndEx::~CFrameWndEx()
{
    m_pNative->Release(false);
}

// The default keeps the record: an empty class name, for which Create registers nothing, at 0,0
// with 800 by 600.
BOOL CFrameWndEx::PreCreateWindow(CREATESTRUCT&)
{
    return TRUE;
}

BOOL CFrameWndEx::LoadFrame(const char* lpszTitle)
{
    CREATESTRUCT cs;
    cs.lpszName = lpszTitle ? lpszTitle : "";
    if (!PreCreateWindow(cs))
        return FALSE;
    // With the defaults this is CRect(0, 0, 800, 600).
    return Create(cs.lpszClass.c_str(), cs.lpszName.c_str(), cs.style, CRect(cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy));
}

BOOL CFrameWndEx::Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle, const CRect& rect,
                         CWnd*, UINT)
{
    if (GetSafeHwnd())
        return FALSE;
    m_dwStyle = dwStyle;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // At least one pixel each way, so an empty rectangle still gives a usable default size.
    gtk_window_set_default_size(GTK_WINDOW(window), std::max(rect.Width(), 1), std::max(rect.Height(), 1));
    gtk_window_move(GTK_WINDOW(window), rect.left, rect.top);
    m_pNative->Attach(window, true);
    // An icon chosen before the window existed is applied now.
    if (m_impl->iconId)
        WindowIcon::Apply(GTK_WINDOW(window), m_impl->iconId);
    GtkWidget* content = m_pNative->MakeContent();
    gtk_container_add(GTK_CONTAINER(window), content);
    gtk_widget_show(content);
    // The native size starts at the rectangle's, so the first allocation of that size sends no
    // WM_SIZE.
    m_pNative->SetSize(rect.Width(), rect.Height());
    SetWindowText(lpszWindowName);

    m_pNative->Connect("delete-event", G_CALLBACK(Impl::OnDelete), this);
    m_pNative->Connect("window-state-event", G_CALLBACK(Impl::OnWindowState), this);
    m_pNative->Connect("size-allocate", G_CALLBACK(Impl::OnSizeAllocate), this);
    m_pNative->Connect("map-event", G_CALLBACK(Impl::OnMapped), this);
    m_pNative->Connect("key-press-event", G_CALLBACK(Impl::OnKeyPress), this);

    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        DestroyWindow();
        return FALSE;
    }
    // Registered only when the window survived WM_CREATE and a class name was given.
    if (GetSafeHwnd() && lpszClassName && *lpszClassName)
        RegisterTopLevel(lpszClassName);
    return GetSafeHwnd() ? TRUE : FALSE;
}

BOOL CFrameWndEx::ShowWindow(int nCmdShow)
{
    GtkWindow* window = m_pNative->TopLevel();
    if (!window)
        return FALSE;
    BOOL wasVisible = gtk_widget_get_visible(GTK_WIDGET(window));
    switch (nCmdShow) {
    case SW_HIDE:
        gtk_widget_hide(GTK_WIDGET(window));
        break;
    case SW_SHOWMAXIMIZED:
        // Deiconified before it is shown: a window hidden while minimised would otherwise be
        // mapped minimised again.
        m_impl->iconic = false;
        gtk_window_deiconify(window);
        gtk_window_maximize(window);
        gtk_widget_show(GTK_WIDGET(window));
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        // Shown first. The iconic flag is set later by the window-state event, not here.
        gtk_widget_show(GTK_WIDGET(window));
        gtk_window_iconify(window);
        break;
    case SW_RESTORE:
        // The flag is cleared at once; maximisation is left as the window manager keeps it, so a
        // maximised window comes back maximised.
        m_impl->iconic = false;
        gtk_window_deiconify(window);
        gtk_widget_show(GTK_WIDGET(window));
        break;
    default:
        m_impl->iconic = false;
        gtk_widget_show(GTK_WIDGET(window));
        break;
    }
    return wasVisible;
}

BOOL CFrameWndEx::IsIconic() const
{
    return m_impl->iconic ? TRUE : FALSE;
}

BOOL CFrameWndEx::SetWindowPos(HWND hWndInsertAfter, int, int, int, int, UINT)
{
    GtkWindow* window = m_pNative->TopLevel();
    if (!window)
        return FALSE;
    // Other values, the coordinates and the flags are ignored; nothing here clears keep-above
    // again.
    if (hWndInsertAfter == HWND_TOPMOST)
        gtk_window_set_keep_above(window, TRUE);
    return TRUE;
}

BOOL CFrameWndEx::SetForegroundWindow()
{
    return SetForegroundWindowAt(0);
}

BOOL CFrameWndEx::SetForegroundWindowAt(DWORD dwInputTime)
{
    GtkWindow* window = m_pNative->TopLevel();
    if (!window)
        return FALSE;
    gtk_widget_show(GTK_WIDGET(window));
    PresentAt(window, dwInputTime);
    return TRUE;
}

void CFrameWndEx::SetIconResource(UINT nIDIcon)
{
    // Kept so that Create applies it to a window made after this call.
    m_impl->iconId = nIDIcon;
    WindowIcon::Apply(m_pNative->TopLevel(), nIDIcon);
}

void CFrameWndEx::CenterWindow()
{
    GtkWindow* window = m_pNative->TopLevel();
    if (window && !m_impl->maximized)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER_ALWAYS);
}

void CFrameWndEx::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL)
{
    GtkWindow* window = m_pNative->TopLevel();
    if (!window)
        return;
    gtk_window_move(window, x, y);
    // Sizes are clamped to one pixel, since gtk_window_resize takes nothing smaller.
    gtk_window_resize(window, std::max(nWidth, 1), std::max(nHeight, 1));
}

void CFrameWndEx::GetWindowRect(CRect* lpRect) const
{
    GtkWindow* window = m_pNative->TopLevel();
    if (!lpRect)
        return;
    int x = 0, y = 0;
    // Without a window the rectangle starts at 0,0; the size is the native one last recorded, not
    // one asked of the window manager.
    if (window)
        gtk_window_get_position(window, &x, &y);
    *lpRect = CRect(x, y, x + m_pNative->Width(), y + m_pNative->Height());
}

void CFrameWndEx::SetActiveView(CView* pView, BOOL)
{
    // Only the pointer is kept: the view is not owned, and bNotify has no effect.
    m_pActiveView = pView;
}

LRESULT CFrameWndEx::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before the comparison.
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            // Unmaximised first, so a restore leaves both the maximised and the minimised state;
            // every other system command is swallowed with 0.
            if (GtkWindow* window = m_pNative->TopLevel())
                gtk_window_unmaximize(window);
            ShowWindow(SW_RESTORE);
        }
        return 0;
    case WM_COMMAND:
        // Without an active view a command is dropped and 0 is returned.
        return m_pActiveView ? m_pActiveView->SendMessage(WM_COMMAND, wParam, lParam) : 0;
    case WM_ERASEBKGND:
        if (!m_pActiveView) {
            // wParam carries the CDC to paint with; the window is filled white only while no view
            // covers it.
            if (auto* cr = static_cast<cairo_t*>(reinterpret_cast<CDC*>(wParam)->GetNativeContext())) {
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_paint(cr);
            }
        }
        return TRUE;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

BOOL CFrameWndEx::DestroyWindow()
{
    // The view pointer is cleared before the base class tears the window down, so no later
    // WM_COMMAND reaches the view.
    m_pActiveView = nullptr;
    return CWnd::DestroyWindow();
}
