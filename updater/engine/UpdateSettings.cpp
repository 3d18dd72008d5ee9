/*
 * Reads the two [info] values with the profile-string call. Each value is kept whole or refused,
 * and a problem text is recorded for a refused or missing value. ApplyCaFile then decides from
 * these results whether sessions trust an extra CA file. On every path it sets the session's extra
 * CA file, either to that path or to empty.
 */
#include "updater/engine/UpdateSettings.h"

#include <fstream>

#include "platform/inet/CInternetSession.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/Profile.h"

namespace {

// The value of key in section info; false when it is longer than the common limit.
bool ReadValue(const std::string& configPath, const char* key, std::string& value)
{
    // One byte more than a value may hold tells a value at the limit from a longer one.
    char text[UpdateSettings::kMaxValue + 2];
    // The buffer holds kMaxValue + 1 characters plus the NUL. A longer value comes back cut to 260
    // characters and is refused whole, while one of exactly 259 passes.
    unsigned length = GetPrivateProfileStringA("info", key, "", text, sizeof text, configPath.c_str());
    value = length > UpdateSettings::kMaxValue ? std::string() : std::string(text, length);
    return length <= UpdateSettings::kMaxValue;
}

std::string TooLong(const char* key, const std::string& configPath)
{
    return std::string(key) + " in " + configPath + " is longer than " + std::to_string(UpdateSettings::kMaxValue) +
           " bytes";
}

} // namespace

UpdateSettings UpdateSettings::Read(const std::string& configPath, const std::string& programFolder)
{
    UpdateSettings settings;
    // A refused address leaves m_address empty, and the problem text names the key that is too
    // long. An absent or empty address instead reports the key as missing.
    if (!ReadValue(configPath, "updateWebAddress", settings.m_address))
        settings.m_addressProblem = TooLong("updateWebAddress", configPath);
    else if (settings.m_address.empty())
        settings.m_addressProblem = configPath + " has no [info] updateWebAddress";

    std::string ca;
    if (!ReadValue(configPath, "updateCaFile", ca))
        settings.m_caProblem = TooLong("updateCaFile", configPath);
    else if (!ca.empty())
        settings.m_caFile = ca.front() == '/' ? ca : programFolder + "/" + ca;
    return settings;
}

bool UpdateSettings::ApplyCaFile() const
{
    if (!m_caProblem.empty()) {
        Diagnostics::Printf("%s: only the system's certificate store is trusted", m_caProblem.c_str());
        // The extra file is cleared on every failure path, so no CA file set by an earlier call
        // stays in effect.
        CInternetSession::SetExtraCaFile("");
        return false;
    }
    if (m_caFile.empty()) {
        CInternetSession::SetExtraCaFile("");
        return false;
    }
    // The path must be a regular file and must also open for reading. A folder or an unreadable
    // file falls back to the system store.
    if (!FileOps::IsRegularFile(m_caFile) || !std::ifstream(m_caFile, std::ios::binary).is_open()) {
        Diagnostics::Printf("updateCaFile %s is missing or cannot be read: only the system's certificate store is "
                            "trusted",
                            m_caFile.c_str());
        CInternetSession::SetExtraCaFile("");
        return false;
    }
    Diagnostics::Printf("updateCaFile %s is trusted beside the system's certificate store", m_caFile.c_str());
    CInternetSession::SetExtraCaFile(m_caFile);
    return true;
}
