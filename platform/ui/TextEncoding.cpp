/*
 * Returns text as UTF-8 by trying three things in order: valid UTF-8 passes through, then a
 * conversion from the locale's encoding, then a copy where invalid bytes are replaced.
 */
#include "platform/ui/TextEncoding.h"

#include <glib.h>

std::string TextEncoding::ToUtf8(const std::string& text)
{
    if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr))
        return text;
    gsize written = 0;
    if (gchar* converted = g_locale_to_utf8(text.c_str(), static_cast<gssize>(text.size()), nullptr, &written, nullptr)) {
        std::string result(converted, written);
        g_free(converted);
        return result;
    }
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}
