#pragma once
#include "platform/ui/WinTypes.h"

// Internal to platform/ui: a program's icon from a PNG resource embedded under
// "/qor/icons/<id>.png". UI thread only.
struct WindowIcon
{
    // Sets the icon of window (a GtkWindow*); a missing resource leaves it as it is.
    static void Apply(void* window, UINT nIDIcon);
    // The icon's image (a GdkPixbuf* with one reference for the caller), null when the
    // resource is missing.
    static void* Load(UINT nIDIcon);
};
