#include "updater/engine/UpdateCaSetting.h"

#include <fstream>

#include "platform/inet/CInternetSession.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/Profile.h"

bool UpdateCaSetting::Apply(const std::string& configPath, const std::string& programFolder)
{
    char value[1024];
    GetPrivateProfileStringA("info", "updateCaFile", "", value, sizeof value, configPath.c_str());
    std::string path = value;
    if (path.empty()) {
        CInternetSession::SetExtraCaFile("");
        return false;
    }
    if (path.front() != '/')
        path = programFolder + "/" + path;
    if (!FileOps::IsRegularFile(path) || !std::ifstream(path, std::ios::binary).is_open()) {
        Diagnostics::Printf("updateCaFile %s is missing or cannot be read: only the system's certificate store is "
                            "trusted",
                            path.c_str());
        CInternetSession::SetExtraCaFile("");
        return false;
    }
    Diagnostics::Printf("updateCaFile %s is trusted beside the system's certificate store", path.c_str());
    CInternetSession::SetExtraCaFile(path);
    return true;
}
