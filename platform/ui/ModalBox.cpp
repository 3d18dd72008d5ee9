#include "platform/ui/ModalBox.h"

#include <gtk/gtk.h>

namespace {

// The toolkit sets the window's function hints of its own while it realises the window: the
// box's are set after that.
void AskForMovingAlone(GtkWidget* widget, gpointer)
{
    if (GdkWindow* window = gtk_widget_get_window(widget))
        gdk_window_set_functions(window, GDK_FUNC_MOVE);
}

// The bar shows the window's caption; the toolkit copies a bar's title back to its window, so
// only a caption that differs is copied to the bar.
void ShowCaption(GtkWindow* window, GParamSpec*, gpointer bar)
{
    const char* caption = gtk_window_get_title(window);
    if (g_strcmp0(caption, gtk_header_bar_get_title(GTK_HEADER_BAR(bar))) != 0)
        gtk_header_bar_set_title(GTK_HEADER_BAR(bar), caption);
}

} // namespace

void ModalBox::MakeBare(GtkWindow* box)
{
    gtk_window_set_type_hint(box, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_deletable(box, FALSE);
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), FALSE);
    ShowCaption(box, nullptr, bar);
    // The bar is the window's child: it lives as long as the handler can run.
    g_signal_connect(box, "notify::title", G_CALLBACK(ShowCaption), bar);
    gtk_widget_show(bar);
    gtk_window_set_titlebar(box, bar);
    g_signal_connect_after(box, "realize", G_CALLBACK(AskForMovingAlone), nullptr);
}
