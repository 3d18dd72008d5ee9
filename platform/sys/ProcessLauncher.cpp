#include "platform/sys/ProcessLauncher.h"

#include <glib.h>

bool ProcessLauncher::StartCommandLine(const std::string& commandLine)
{
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(commandLine.c_str(), nullptr, &argv, nullptr))
        return false;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib detaches the program, so no zombie is left
    // for a caller that never waits for it.
    gboolean ok = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                nullptr, nullptr);
    g_strfreev(argv);
    return ok != FALSE;
}

bool ProcessLauncher::Open(const std::string& program, const std::string& workingFolder)
{
    if (program.empty())
        return false;
    gchar* argv[] = {const_cast<gchar*>(program.c_str()), nullptr};
    return g_spawn_async(workingFolder.empty() ? nullptr : workingFolder.c_str(), argv, nullptr,
                         GSpawnFlags(0), nullptr, nullptr, nullptr, nullptr) != FALSE;
}
