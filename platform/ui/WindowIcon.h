#pragma once
#include "platform/ui/WinTypes.h"

// Internal to platform/ui: a top-level window's icon from a PNG resource embedded under
// "/qor/icons/<id>.png". UI thread only.
struct WindowIcon
{
    // Sets the icon of window (a GtkWindow*); a missing resource leaves it as it is.
    static void Apply(void* window, UINT nIDIcon);
};
