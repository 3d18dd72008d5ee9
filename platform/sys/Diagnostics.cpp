#include "platform/sys/Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <string>

#include <glib.h>

namespace {
std::atomic<const char*> g_domain{"Qor"};
}

void Diagnostics::SetDomain(const char* domain)
{
    // The text must outlive every logging thread: keep a copy for the life of the process.
    g_domain.store(g_intern_string(domain ? domain : "Qor"));
}

void Diagnostics::Output(const char* text)
{
    g_log_structured(g_domain.load(), G_LOG_LEVEL_DEBUG, "MESSAGE", "%s", text ? text : "");
}

void Diagnostics::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = g_strdup_vprintf(format, args);
    va_end(args);
    Output(text);
    g_free(text);
}

double Diagnostics::WallClockMs()
{
    return static_cast<double>(g_get_real_time()) / 1000.0;
}
