#pragma once
// Internal to platform/ui: a GtkFixed that asks for no size of its own. A window's size is
// the one the layer gives it, whatever its children's rectangles (a tab placed past the
// strip's end must not widen the strip, nor the strip the top-level window). UI thread only.
typedef struct _GtkWidget GtkWidget;

struct SizelessFixed
{
    // A new one, floating (as the toolkit's widgets are made).
    static GtkWidget* New();
};
