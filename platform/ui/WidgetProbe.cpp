/*
 * Finds this program's toplevel windows by exact title and their controls by a buildable name
 * equal to the decimal dialog id, then reads their state or acts on them. Geometry is read from
 * widget allocations, taking the window's first GtkFixed as the client area and a control's parent
 * as the area it was placed in. Closing, Escape and right-clicks are built as GdkEvents with
 * send_event set and run synchronously through gtk_main_do_event, so handlers have run by the time
 * a call returns. Context menus are the menus attached to the toplevel itself, walked by
 * ForEachMenuItem.
 */
#include "platform/ui/WidgetProbe.h"

#include <functional>

#include <gtk/gtk.h>

#include "platform/ui/DialogUnits.h"
#include "platform/ui/GObjectPtr.h"

namespace {

// Takes the first toplevel, in list order, whose title equals caption and which is not being
// destroyed. The list holds no references to its widgets, so freeing only the list is enough.
GtkWidget* FindWindow(const std::string& caption)
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item && !found; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        const char* title = gtk_window_get_title(GTK_WINDOW(widget));
        // An untitled window gives a null title, and comparing a std::string with a null pointer
        // is undefined, so null is tested first.
        if (title && caption == title && !gtk_widget_in_destruction(widget))
            found = widget;
    }
    g_list_free(windows);
    return found;
}

// Depth-first, the widget itself before its children, so the first match in child order wins.
GtkWidget* FindNamed(GtkWidget* widget, const std::string& name)
{
    // g_strcmp0 accepts a null name, which widgets without a buildable name give.
    if (GTK_IS_BUILDABLE(widget) && g_strcmp0(gtk_buildable_get_name(GTK_BUILDABLE(widget)), name.c_str()) == 0)
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item && !found; item = item->next)
        found = FindNamed(GTK_WIDGET(item->data), name);
    g_list_free(children);
    return found;
}

// Dialog ids are matched as decimal text: id 1001 looks for a widget named "1001".
GtkWidget* FindControl(const std::string& caption, int id)
{
    GtkWidget* window = FindWindow(caption);
    return window ? FindNamed(window, std::to_string(id)) : nullptr;
}

// Depth-first, like FindNamed, so a GtkFixed nested inside another container is still found, and
// the first one found counts as the client area.
GtkWidget* FindFixed(GtkWidget* widget)
{
    if (GTK_IS_FIXED(widget))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item && !found; item = item->next)
        found = FindFixed(GTK_WIDGET(item->data));
    g_list_free(children);
    return found;
}

// A mapped widget whose width is still 1 or less is treated as not yet sized, so geometry calls
// report false instead of a placeholder size.
bool LaidOut(GtkWidget* widget)
{
    return widget && gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_width(widget) > 1;
}

// A synthetic event on a shown window, as the display would deliver it.
bool SendEvent(GtkWidget* window, GdkEventType type, const std::function<void(GdkEvent*)>& fill)
{
    // A widget gets a GdkWindow only once it is realized, and the event is refused unless the
    // window is also mapped.
    GdkWindow* target = window ? gtk_widget_get_window(window) : nullptr;
    if (!target || !gtk_widget_get_mapped(window))
        return false;
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops the event's reference on its window, so one is taken here to balance
    // it.
    event->any.window = GDK_WINDOW(g_object_ref(target));
    event->any.send_event = TRUE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    // Key presses need a keyboard device; the delete and button events used here take the pointer.
    if (type == GDK_KEY_PRESS)
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    else
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    fill(event);
    // Synchronous dispatch: the window's handlers have run before the event is freed and true is
    // returned.
    gtk_main_do_event(event);
    gdk_event_free(event);
    return true;
}

// Each item of the window's context menus, with the text it shows.
void ForEachMenuItem(GtkWidget* window, const std::function<bool(GtkWidget*, const std::string&)>& visit)
{
    if (!window)
        return;
    for (GList* menu = gtk_menu_get_for_attach_widget(window); menu; menu = menu->next) {
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu->data));
        // A visitor that returns false ends both loops; the item list is freed before the early
        // return.
        bool stop = false;
        for (GList* item = items; item && !stop; item = item->next) {
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
            // Only a label child gives text; separators and items with other children report "".
            std::string text = child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
            stop = !visit(GTK_WIDGET(item->data), text);
        }
        g_list_free(items);
        if (stop)
            return;
    }
}

} // namespace

bool WidgetProbe::WindowExists(const std::string& caption)
{
    return FindWindow(caption) != nullptr;
}

bool WidgetProbe::IsMapped(const std::string& caption)
{
    GtkWidget* window = FindWindow(caption);
    return window && gtk_widget_get_mapped(window);
}

bool WidgetProbe::IsResizable(const std::string& caption)
{
    GtkWidget* window = FindWindow(caption);
    return window && gtk_window_get_resizable(GTK_WINDOW(window));
}

bool WidgetProbe::HasIcon(const std::string& caption)
{
    GtkWidget* window = FindWindow(caption);
    return window && gtk_window_get_icon(GTK_WINDOW(window)) != nullptr;
}

// false until the client area is mapped and sized, so a window that is still being laid out gives
// no size.
bool WidgetProbe::ClientSize(const std::string& caption, int& width, int& height)
{
    GtkWidget* window = FindWindow(caption);
    GtkWidget* fixed = window ? FindFixed(window) : nullptr;
    if (!LaidOut(fixed))
        return false;
    width = gtk_widget_get_allocated_width(fixed);
    height = gtk_widget_get_allocated_height(fixed);
    return true;
}

bool WidgetProbe::ControlRect(const std::string& caption, int id, ProbeRect& rect)
{
    GtkWidget* control = FindControl(caption, id);
    // The control's parent is taken as the fixed it sits in. Allocations are relative to the
    // nearest widget with its own GdkWindow, so the parent's allocation is subtracted: fixed at
    // (0,30) and control at (10,40) give x 10, y 10.
    GtkWidget* fixed = control ? gtk_widget_get_parent(control) : nullptr;
    if (!LaidOut(control) || !LaidOut(fixed))
        return false;
    GtkAllocation area, place;
    gtk_widget_get_allocation(fixed, &area);
    gtk_widget_get_allocation(control, &place);
    rect = ProbeRect{place.x - area.x, place.y - area.y, place.width, place.height};
    return true;
}

bool WidgetProbe::ControlVisible(const std::string& caption, int id)
{
    GtkWidget* control = FindControl(caption, id);
    return control && gtk_widget_get_visible(control);
}

std::string WidgetProbe::ControlText(const std::string& caption, int id)
{
    GtkWidget* control = FindControl(caption, id);
    const char* text = nullptr;
    // Labels are tried before buttons; any other kind of control gives "".
    if (control && GTK_IS_LABEL(control))
        text = gtk_label_get_text(GTK_LABEL(control));
    else if (control && GTK_IS_BUTTON(control))
        text = gtk_button_get_label(GTK_BUTTON(control));
    return text ? text : "";
}

std::vector<std::string> WidgetProbe::ButtonTexts(const std::string& caption)
{
    std::vector<std::string> texts;
    // A std::function lets the lambda call itself. A button's own children are not descended into,
    // so its inner label is not counted a second time.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
        if (GTK_IS_BUTTON(widget)) {
            const char* label = gtk_button_get_label(GTK_BUTTON(widget));
            texts.emplace_back(label ? label : "");
        } else if (GTK_IS_CONTAINER(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* item = children; item; item = item->next)
                walk(GTK_WIDGET(item->data));
            g_list_free(children);
        }
    };
    if (GtkWidget* window = FindWindow(caption))
        walk(window);
    return texts;
}

double WidgetProbe::ProgressFraction(const std::string& caption, int id)
{
    GtkWidget* control = FindControl(caption, id);
    // -1 tells a missing or non-progress control apart from an empty bar, which reports 0.0.
    if (!control || !GTK_IS_PROGRESS_BAR(control))
        return -1.0;
    return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(control));
}

bool WidgetProbe::TextExtent(const std::string& caption, int id, int& alphabetWidth, int& height)
{
    GtkWidget* control = FindControl(caption, id);
    if (!control)
        return false;
    int unused = 0;
    // The layout takes the control's font and Pango context. It is measured once with the
    // alphabet, then its text is replaced and measured again; the dimension not wanted each time
    // lands in unused.
    GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(control, DialogUnits::kAlphabet));
    pango_layout_get_pixel_size(layout.get(), &alphabetWidth, &unused);
    pango_layout_set_text(layout.get(), DialogUnits::kLineSample, -1);
    pango_layout_get_pixel_size(layout.get(), &unused, &height);
    return true;
}

bool WidgetProbe::ClickButton(const std::string& caption, int id)
{
    GtkWidget* control = FindControl(caption, id);
    if (!control || !GTK_IS_BUTTON(control))
        return false;
    // Emits "clicked" as a real click would, without any pointer events; for the layer's push
    // buttons this reaches the parent as WM_COMMAND.
    gtk_button_clicked(GTK_BUTTON(control));
    return true;
}

bool WidgetProbe::Close(const std::string& caption)
{
    // A delete event needs no fields beyond the window and device set in SendEvent.
    return SendEvent(FindWindow(caption), GDK_DELETE, [](GdkEvent*) {});
}

bool WidgetProbe::PressEscape(const std::string& caption)
{
    return SendEvent(FindWindow(caption), GDK_KEY_PRESS, [](GdkEvent* event) {
        event->key.keyval = GDK_KEY_Escape;
        event->key.time = GDK_CURRENT_TIME;
    });
}

bool WidgetProbe::OpenContextMenu(const std::string& caption)
{
    GtkWidget* window = FindWindow(caption);
    bool sent = SendEvent(window, GDK_BUTTON_PRESS, [](GdkEvent* event) {
        event->button.button = GDK_BUTTON_SECONDARY;
        // Secondary button at (5,5) in the toplevel's own coordinates.
        event->button.x = event->button.y = 5;
        event->button.time = GDK_CURRENT_TIME;
    });
    if (!sent)
        return false;
    bool opened = false;
    // Any visible attached menu counts as opened. It is popped down at once so that later probes
    // and input do not find a menu left open.
    for (GList* menu = gtk_menu_get_for_attach_widget(window); menu; menu = menu->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(menu->data))) {
            opened = true;
            gtk_menu_popdown(GTK_MENU(menu->data));
        }
    }
    return opened;
}

std::vector<std::string> WidgetProbe::ContextMenuItems(const std::string& caption)
{
    std::vector<std::string> texts;
    ForEachMenuItem(FindWindow(caption), [&](GtkWidget*, const std::string& text) {
        texts.push_back(text);
        return true;
    });
    return texts;
}

bool WidgetProbe::ActivateContextMenuItem(const std::string& caption, const std::string& shownText)
{
    GtkWidget* chosen = nullptr;
    ForEachMenuItem(FindWindow(caption), [&](GtkWidget* item, const std::string& text) {
        // Separators are skipped even when their "" matches shownText; the first matching item
        // ends the walk.
        if (text != shownText || GTK_IS_SEPARATOR_MENU_ITEM(item))
            return true;
        chosen = item;
        return false;
    });
    if (!chosen)
        return false;
    // Activated only after the walk has ended, so the item's handler never runs while the menu's
    // item list is being visited.
    gtk_menu_item_activate(GTK_MENU_ITEM(chosen));
    return true;
}
