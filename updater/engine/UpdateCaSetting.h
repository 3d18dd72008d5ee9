#pragma once
#include <string>

// The extra CA file of UpdateSettings, applied on its own. Kept only for the updater's dialog,
// which still reads its address by itself; it goes once the dialog reads UpdateSettings.
class UpdateCaSetting
{
public:
    // UpdateSettings::Read(configPath, programFolder).ApplyCaFile().
    static bool Apply(const std::string& configPath, const std::string& programFolder);
};
