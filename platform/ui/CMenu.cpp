/*
 * Builds a popup menu of text items on a GTK menu and runs it modally. CreatePopupMenu makes the
 * menu and hooks its deactivate signal. AppendMenu stores each item's command id on the item
 * widget and hooks its activate signal. TrackPopupMenu pops the menu up and runs a nested
 * MessageLoop until deactivate ends it. Activation records the chosen id in the shared Impl, and
 * the id is posted as WM_COMMAND after the loop returns.
 */
#include "platform/ui/CMenu.h"

#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "platform/ui/CWnd.h"
#include "platform/ui/GObjectPtr.h"
#include "platform/ui/MessageLoop.h"

// The signal callbacks share this state through the Impl pointer they receive as user data.
struct CMenu::Impl
{
    GObjectPtr<GtkWidget> menu;
    // Every connection is kept with its widget so Destroy can disconnect it, because each callback
    // holds a raw pointer to this Impl.
    std::vector<std::pair<GtkWidget*, unsigned long>> handlers; // widget, signal handler
    // Meaningful only while hasChoice is true.
    UINT_PTR chosen = 0;
    bool hasChoice = false;
    // Nonzero only while TrackPopupMenu runs its loop; 0 tells OnDeactivate there is no loop to
    // end.
    uint64_t modalId = 0;

    static void OnActivate(GtkMenuItem* item, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        // AppendMenu stored the id as the pointer value, so id 42 goes in as pointer 42 and comes
        // back as 42.
        impl->chosen = reinterpret_cast<UINT_PTR>(g_object_get_data(G_OBJECT(item), "qor-command"));
        impl->hasChoice = true;
    }

    static void OnDeactivate(GtkMenuShell*, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        if (impl->modalId)
            MessageLoop::EndModal(impl->modalId);
    }

    void Destroy()
    {
        // Handlers are disconnected before the widgets go, so no callback runs against this Impl
        // afterwards.
        for (auto& [widget, id] : handlers)
            g_signal_handler_disconnect(widget, id);
        handlers.clear();
        if (menu)
            gtk_widget_destroy(menu.get());
        menu.reset();
    }
};

CMenu::CMenu() : m_impl(std::make_unique<Impl>())
{
}

CMenu::~CMenu()
{
    m_impl->Destroy();
}

BOOL CMenu::CreatePopupMenu()
{
    m_impl->Destroy();
    GtkWidget* menu = gtk_menu_new();
    // gtk_menu_new returns a floating reference; sinking it makes it a full reference, which the
    // menu pointer then holds.
    g_object_ref_sink(menu);
    m_impl->menu.reset(menu);
    m_impl->handlers.emplace_back(menu,
                                  g_signal_connect(menu, "deactivate", G_CALLBACK(Impl::OnDeactivate), m_impl.get()));
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT, UINT_PTR nIDNewItem, const char* lpszNewItem)
{
    if (!m_impl->menu)
        return FALSE;
    // A null label becomes an empty one.
    GtkWidget* item = gtk_menu_item_new_with_label(lpszNewItem ? lpszNewItem : "");
    g_object_set_data(G_OBJECT(item), "qor-command", reinterpret_cast<gpointer>(nIDNewItem));
    m_impl->handlers.emplace_back(item, g_signal_connect(item, "activate", G_CALLBACK(Impl::OnActivate), m_impl.get()));
    gtk_menu_shell_append(GTK_MENU_SHELL(m_impl->menu.get()), item);
    gtk_widget_show(item);
    return TRUE;
}

BOOL CMenu::TrackPopupMenu(UINT, int x, int y, CWnd* pWnd)
{
    GtkWidget* menu = m_impl->menu.get();
    if (!menu)
        return FALSE;
    // Cleared so that a choice from an earlier popup is not posted again.
    m_impl->hasChoice = false;
    // A 1x1 rectangle at x, y with both gravities north-west puts the menu's top-left corner at
    // that point.
    GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    if (!gtk_widget_get_visible(menu))
        return FALSE; // the desktop gave the menu no grab
    // The id is set before the loop starts, so a deactivate arriving during the loop can end it.
    m_impl->modalId = MessageLoop::NewModalId();
    MessageLoop::RunModal(m_impl->modalId);
    m_impl->modalId = 0; // the chosen item is activated in the same event that closes the menu
    // Escape or a click outside leaves hasChoice false, and nothing is posted; the command is
    // queued, not sent, so its handler runs after this returns.
    if (m_impl->hasChoice && pWnd)
        pWnd->PostMessage(WM_COMMAND, m_impl->chosen, 0);
    return TRUE;
}

BOOL CMenu::DestroyMenu()
{
    // Read before Destroy resets the menu.
    BOOL had = m_impl->menu ? TRUE : FALSE;
    m_impl->Destroy();
    return had;
}

BOOL GetCursorPos(POINT* lpPoint)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !lpPoint)
        return FALSE;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    lpPoint->x = x;
    lpPoint->y = y;
    return TRUE;
}
