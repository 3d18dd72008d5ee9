/*
 * Loads a program icon from an embedded PNG resource named by its id and sets it on a GtkWindow.
 * Apply lets GObjectPtr drop the loaded reference once the window holds its own.
 */
#include "platform/ui/WindowIcon.h"

#include <string>

#include <gtk/gtk.h>

#include "platform/ui/GObjectPtr.h"

void WindowIcon::Apply(GtkWindow* window, UINT nIDIcon)
{
    if (!window)
        return;
    GObjectPtr<GdkPixbuf> icon(Load(nIDIcon));
    if (icon)
        gtk_window_set_icon(window, icon.get());
}

GdkPixbuf* WindowIcon::Load(UINT nIDIcon)
{
    // Id 128 gives "/qor/icons/128.png".
    std::string path = "/qor/icons/" + std::to_string(nIDIcon) + ".png";
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), &error);
    if (!icon) {
        g_debug("icon %s: %s", path.c_str(), error ? error->message : "");
        g_clear_error(&error);
    }
    return icon;
}
