#include "client/app/ClientSettings.h"

#include "platform/sys/LocalPath.h"
#include "platform/sys/Profile.h"
#include "platform/sys/ProgramPath.h"

namespace {

constexpr const char* kSection = "info";

std::string ReadText(const char* key, const std::string& path)
{
    char buf[260] = {};
    GetPrivateProfileStringA(kSection, key, "", buf, sizeof buf, path.c_str());
    return buf;
}

} // namespace

ClientSettings ClientSettings::Read(const std::string& path)
{
    ClientSettings settings;
    settings.m_strMainWebAddress = ReadText("mainWebAddress", path);
    settings.m_strTitle = ReadText("title", path);
    settings.m_nAcceptEol = GetPrivateProfileIntA(kSection, "isaccepteol", 0, path.c_str());
    settings.m_strAdvertisementWebAddress = ReadText("advertisementWebAddress", path);
    settings.m_strScannerDevice = ReadText("scannerDevice", path);
    settings.m_nScanMaxKeyGapMs =
        GetPrivateProfileIntA(kSection, "scanMaxKeyGapMs", settings.m_nScanMaxKeyGapMs, path.c_str());
    settings.m_nScanMinLength =
        GetPrivateProfileIntA(kSection, "scanMinLength", settings.m_nScanMinLength, path.c_str());
    return settings;
}

std::string ClientSettings::DefaultPath()
{
    return LocalPath::Join(ProgramPath::Folder(), "config.ini");
}
