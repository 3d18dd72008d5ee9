#include "platform/ui/WindowIcon.h"

#include <string>

#include <gtk/gtk.h>

#include "platform/ui/GObjectPtr.h"

void WindowIcon::Apply(void* window, UINT nIDIcon)
{
    if (!window)
        return;
    GObjectPtr<GdkPixbuf> icon(static_cast<GdkPixbuf*>(Load(nIDIcon)));
    if (icon)
        gtk_window_set_icon(GTK_WINDOW(window), icon.get());
}

void* WindowIcon::Load(UINT nIDIcon)
{
    std::string path = "/qor/icons/" + std::to_string(nIDIcon) + ".png";
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), &error);
    if (!icon) {
        g_debug("icon %s: %s", path.c_str(), error ? error->message : "");
        g_clear_error(&error);
    }
    return icon;
}
