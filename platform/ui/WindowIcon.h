#pragma once
#include "platform/ui/WinTypes.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GdkPixbuf GdkPixbuf;

// Internal to platform/ui: a program's icon from a PNG resource embedded under
// "/qor/icons/<id>.png". UI thread only.
struct WindowIcon
{
    // Sets the icon of window (none: nothing); a missing resource leaves it as it is.
    static void Apply(GtkWindow* window, UINT nIDIcon);
    // The icon's image with one reference for the caller, null when the resource is missing.
    static GdkPixbuf* Load(UINT nIDIcon);
};
