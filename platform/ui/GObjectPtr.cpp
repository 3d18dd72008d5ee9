/*
 * Deleter of GObjectPtr: drops one reference; a null pointer is skipped.
 */
#include "platform/ui/GObjectPtr.h"

#include <glib-object.h>

void GObjectUnref::operator()(void* object) const noexcept
{
    if (object)
        g_object_unref(object);
}
