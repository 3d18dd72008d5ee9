#pragma once
#include <string>

// The setting updateCaFile of config.ini, section info: an extra CA file (PEM) that the
// updater trusts beside the system's store, for an update server of the shop's own whose
// certificate comes from a private CA. The updater and the check tool apply it at start,
// on their main thread, before any internet session is made.
class UpdateCaSetting
{
public:
    // Reads the setting from configPath; a relative path is taken from programFolder. A file
    // that can be read is trusted by every session made afterwards. No setting, or a file
    // that is missing or cannot be read: the system's store alone, and the diagnostics say
    // so for the latter. True when an extra file is trusted.
    static bool Apply(const std::string& configPath, const std::string& programFolder);
};
