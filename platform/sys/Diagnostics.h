#pragma once

// Diagnostic lines for developers: they go to GLib's structured log at debug level under
// the program's log domain (visible with G_MESSAGES_DEBUG=<domain> or =all). Never pass a
// password or other secret. Any thread.
class Diagnostics
{
public:
    // The log domain of this program ("QorUpdate", "QorWebClient", ...). Call once at start;
    // until then lines go to the domain "Qor".
    static void SetDomain(const char* domain);

    static void Output(const char* text);
    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Milliseconds of the wall clock, to the microsecond, for lines whose moments are compared
    // with another process's (a page's script, a benchmark): the log's own stamps stop at the
    // millisecond and are local time.
    static double WallClockMs();
};
