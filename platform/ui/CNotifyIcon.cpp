// GtkStatusIcon is the toolkit's only icon for the X desktop's system tray (deprecated there
// without a successor on X11).
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include "platform/ui/CNotifyIcon.h"

#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/sys/Diagnostics.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/GObjectPtr.h"
#include "platform/ui/UiLog.h"
#include "platform/ui/WindowIcon.h"

// The GTK callbacks share this state through the Impl pointer they receive as user data.
struct CNotifyIcon::Impl
{
    GObjectPtr<GtkStatusIcon> icon;
    std::vector<unsigned long> handlers;
    // Kept as a handle; Send resolves it with CWnd::FromHandle at each event and sends nothing
    // when that gives null.
    HWND owner = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;

    void Send(UINT mouseMessage)
    {
        if (CWnd* wnd = CWnd::FromHandle(owner))
            wnd->SendMessage(callbackMessage, id, static_cast<LPARAM>(mouseMessage));
    }

    static gboolean OnButtonPress(GtkStatusIcon*, GdkEventButton* event, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        // GTK reports a double click as a press followed by a GDK_2BUTTON_PRESS, and only the
        // latter becomes WM_LBUTTONDBLCLK. Right-button events other than a plain press are
        // dropped.
        if (event->button == GDK_BUTTON_PRIMARY)
            impl->Send(event->type == GDK_2BUTTON_PRESS ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
        else if (event->button == GDK_BUTTON_SECONDARY && event->type == GDK_BUTTON_PRESS)
            impl->Send(WM_RBUTTONDOWN);
        // TRUE stops further handling of the event.
        return TRUE;
    }

    static gboolean OnButtonRelease(GtkStatusIcon*, GdkEventButton* event, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        if (event->button == GDK_BUTTON_PRIMARY)
            impl->Send(WM_LBUTTONUP);
        else if (event->button == GDK_BUTTON_SECONDARY)
            impl->Send(WM_RBUTTONUP);
        return TRUE;
    }

    void Remove()
    {
        // Handlers are disconnected before the icon reference is dropped.
        for (unsigned long handler : handlers)
            g_signal_handler_disconnect(icon.get(), handler);
        handlers.clear();
        if (icon)
            gtk_status_icon_set_visible(icon.get(), FALSE);
        icon.reset();
    }
};

CNotifyIcon::CNotifyIcon() : m_impl(std::make_unique<Impl>())
{
}

CNotifyIcon::~CNotifyIcon()
{
    m_impl->Remove();
}

BOOL CNotifyIcon::Add(CWnd* pOwner, UINT uID, UINT uCallbackMessage, UINT nIconResource, const std::string& tip)
{
    // One icon per object, and the owner must already have a window.
    if (m_impl->icon || !pOwner || !pOwner->GetSafeHwnd())
        return FALSE;
    m_impl->owner = pOwner->GetSafeHwnd();
    m_impl->id = uID;
    m_impl->callbackMessage = uCallbackMessage;
    GObjectPtr<GdkPixbuf> image(WindowIcon::Load(nIconResource));
    // When the resource gives no image, an icon without an image is made.
    GtkStatusIcon* icon = image ? gtk_status_icon_new_from_pixbuf(image.get()) : gtk_status_icon_new();
    m_impl->icon.reset(icon);
    gtk_status_icon_set_tooltip_text(icon, tip.c_str());
    gtk_status_icon_set_title(icon, tip.c_str());
    auto& handlers = m_impl->handlers;
    handlers.push_back(g_signal_connect(icon, "button-press-event", G_CALLBACK(Impl::OnButtonPress), m_impl.get()));
    handlers.push_back(
        g_signal_connect(icon, "button-release-event", G_CALLBACK(Impl::OnButtonRelease), m_impl.get()));
    // The check only writes to the log; the icon is made visible either way.
    if (!DesktopHasNotificationArea())
        Diagnostics::Output(UiLog::kNoNotificationArea);
    gtk_status_icon_set_visible(icon, TRUE);
    return TRUE;
}

BOOL CNotifyIcon::Delete()
{
    if (!m_impl->icon)
        return FALSE;
    m_impl->Remove();
    return TRUE;
}

bool CNotifyIcon::DesktopHasNotificationArea()
{
    GdkDisplay* display = gdk_display_get_default();
    // Non-X11 displays report no area.
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return false;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    // Under the X system tray convention, a tray owns the selection _NET_SYSTEM_TRAY_S<n> for
    // screen n; on screen 0 that is "_NET_SYSTEM_TRAY_S0".
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != None;
}
