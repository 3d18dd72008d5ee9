/*
 * Reads the settings afresh on each call and applies only their CA file.
 */
#include "updater/engine/UpdateCaSetting.h"

#include "updater/engine/UpdateSettings.h"

bool UpdateCaSetting::Apply(const std::string& configPath, const std::string& programFolder)
{
    return UpdateSettings::Read(configPath, programFolder).ApplyCaFile();
}
