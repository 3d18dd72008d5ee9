/*
 * Registers a GtkFixed subclass whose preferred width and height are always zero, so its children
 * never set its size or its parents'.
 */
#include "platform/ui/SizelessFixed.h"

#include <gtk/gtk.h>

namespace {

struct QorFixed
{
    GtkFixed parent;
};
struct QorFixedClass
{
    GtkFixedClass parentClass;
};
G_DEFINE_TYPE(QorFixed, qor_fixed, GTK_TYPE_FIXED)

void NoSize(GtkWidget*, gint* minimum, gint* natural)
{
    *minimum = 0;
    *natural = 0;
}

void qor_fixed_class_init(QorFixedClass* klass)
{
    // Minimum and natural are both 0, so a parent gives it only the size it is told.
    GTK_WIDGET_CLASS(klass)->get_preferred_width = NoSize;
    GTK_WIDGET_CLASS(klass)->get_preferred_height = NoSize;
}

void qor_fixed_init(QorFixed*)
{
}

} // namespace

GtkWidget* SizelessFixed::New()
{
    return GTK_WIDGET(g_object_new(qor_fixed_get_type(), nullptr));
}
