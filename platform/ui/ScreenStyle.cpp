#include "platform/ui/ScreenStyle.h"

#include <map>

#include <gtk/gtk.h>

#include "platform/ui/GObjectPtr.h"

void ScreenStyle::Install(const char* css)
{
    // Each sheet's provider lives as long as the program: the screen keeps using it.
    static std::map<const char*, GObjectPtr<GtkCssProvider>> installed;
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen || installed.count(css))
        return;
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed.emplace(css, std::move(provider));
}
