/*
 * Reads and writes the engine's INI-style configuration file and derives from it the local paths
 * and remote locations the engine uses. The constructor fixes the file's path below the program
 * folder. Write produces the file with the secrets left out and keeps them in memory. Load reads
 * the file back, puts those secrets back when the stored root still matches, and computes the list
 * paths and the list URL. Credentials are restored only when Write ran on the same object before
 * Load, and RemoteLocation and DownloadFolder depend on fields that Load sets.
 */
#include "updater/engine/EngineConfig.h"

#include <cstdio>

#include "platform/inet/InternetUrl.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/LocalPath.h"
#include "platform/sys/ProcessLauncher.h"
#include "platform/sys/ProgramPath.h"
#include "updater/engine/CCfgFile.h"

namespace {

// Appends "\\" to a non-empty folder setting that does not already end with a separator.
std::string WithSeparator(std::string folder)
{
    // Either separator counts as an ending, so "temp" becomes "temp\\", while "temp/" and "" are
    // returned unchanged.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder;
}

} // namespace

EngineConfig::EngineConfig(const char* iniName, const char* folder)
{
    // A null folder counts as "". The cut to 259 bytes happens before the separator is added, so
    // the result can reach 260 bytes.
    std::string folderCopy = WithSeparator(std::string(folder ? folder : "").substr(0, 259));
    std::string root = ProgramPath::Folder();
    if (!root.empty()) {
        std::string localFolder = LocalPath::FromListName(folderCopy);
        // An empty local folder means the program folder itself, so nothing is created for it.
        FileResult made = localFolder.empty() ? FileResult() : FileOps::CreateFolder(root + "/" + localFolder);
        if (!made)
            Diagnostics::Printf("cannot make the folder %s: %s", (root + "/" + localFolder).c_str(),
                                made.Message().c_str());
        // Without a known program folder this path stays empty, and Load then returns false.
        m_strIniPath = root + "/" + localFolder + (iniName ? iniName : "");
    }
}

bool EngineConfig::Write(bool ftpDownload, const char* urlRoot, const char* localListFile,
                         const char* remoteListFile, const char* downloadListFile, const char* folder,
                         const char* ftpUsername, const char* ftpPassword)
{
    // Both values are kept before the file is written, so Load can restore them even when the
    // write fails.
    m_strKeptPassword = ftpPassword ? ftpPassword : "";
    m_strKeptURLRoot = urlRoot ? urlRoot : "";
    // Only the root without credentials goes to disk, and the Ftp section below is given "" in
    // place of the password.
    const std::string storedRoot = InternetUrl::WithoutCredentials(m_strKeptURLRoot);
    auto arg = [](const char* s) { return s ? s : ""; };
    // Each filled section text is limited to 1023 bytes.
    auto section = [](const char* name, const char* format, auto... values) {
        // snprintf cuts the text at 1023 bytes, so a very long root or path shortens its section
        // without any error.
        char text[1024];
        std::snprintf(text, sizeof text, format, values...);
        return std::string("[") + name + "]\r\n" + text;
    };
    std::string content =
        section("main", "FtpDownload = %d\r\n", ftpDownload ? 1 : 0) + "\r\n" +
        section("Http",
                "URLRoot\t\t\t= %s\r\nLocalListFile\t= %s\r\nRemoteListFile\t= %s\r\n"
                "DownloadListFile\t= %s\r\nLocalTempFolder\t= %s\r\n",
                storedRoot.c_str(), arg(localListFile), arg(remoteListFile), arg(downloadListFile), arg(folder)) +
        "\r\n" +
        section("Ftp",
                "FtpSite\t\t\t= %s\r\nFtpUsername\t\t= %s\r\nFtpPassword\t\t= %s\r\n"
                "LocalListFile\t\t= %s\r\nRemoteListFile\t\t= %s\r\nDownloadListFile\t= %s\r\n"
                "LocalTempFolder\t= %s\r\n",
                storedRoot.c_str(), arg(ftpUsername), "", arg(localListFile), arg(remoteListFile),
                arg(downloadListFile), arg(folder)) +
        "\r\n" + section("Loader", "LoadExe = CUpDate.exe\r\n");
    const FileResult written = FileOps::WriteReplacing(m_strIniPath, content.data(), content.size(), true);
    if (!written)
        Diagnostics::Printf("cannot write %s: %s", m_strIniPath.c_str(), written.Message().c_str());
    return static_cast<bool>(written);
}

bool EngineConfig::Load()
{
    std::string exe = ProgramPath::FullPath();
    if (exe.empty())
        return false;
    m_strExePath = exe;
    // The program folder is set from the executable's path even when the file fails to load later.
    m_strLocalRootDir = FileOps::ParentOf(exe);

    CCfgFile cfg;
    if (m_strIniPath.empty() || !cfg.Load(m_strIniPath.c_str()))
        return false;
    CCfgSection* mainSection = cfg.FindSection("main");
    if (!mainSection)
        return false;
    cfg.SetSection(mainSection);
    m_nFtpDownload = cfg.GetInt("FtpDownload");

    // FtpDownload picks which section supplies URLRoot, the temp folder and the list names. Write
    // repeats these values in both sections.
    CCfgSection* transport = cfg.FindSection(m_nFtpDownload != 0 ? "Ftp" : "Http");
    if (!transport)
        return false;
    cfg.SetSection(transport);
    m_strURLRoot = cfg.GetString("URLRoot");
    // The file holds the root without its credentials; those handed to Write are put back
    // from memory.
    if (!m_strKeptURLRoot.empty() && InternetUrl::WithoutCredentials(m_strKeptURLRoot) == m_strURLRoot)
        m_strURLRoot = m_strKeptURLRoot;
    m_strLocalTempFolder = WithSeparator(cfg.GetString("LocalTempFolder"));
    if (m_nFtpDownload != 0) {
        m_strFtpSite = cfg.GetString("FtpSite");
        m_strFtpUsername = cfg.GetString("FtpUsername");
        m_strFtpPassword = cfg.GetString("FtpPassword");
        // When the file's password is empty, the one handed to Write is used instead; it is "" if
        // Write never ran.
        if (m_strFtpPassword.empty())
            m_strFtpPassword = m_strKeptPassword;
    }
    std::string temp = LocalPath::FromListName(m_strLocalTempFolder);
    m_strLocalListPath = m_strLocalRootDir + "/" + temp + LocalPath::FromListName(cfg.GetString("LocalListFile"));
    m_strRemoteListUrl = RemoteLocation(cfg.GetString("RemoteListFile"));
    m_strDownloadListPath =
        m_strLocalRootDir + "/" + temp + LocalPath::FromListName(cfg.GetString("DownloadListFile"));

    CCfgSection* loader = cfg.FindSection("Loader");
    // SetSection is called even when there is no Loader section. LoadExe is read only when the
    // section exists, and is "" otherwise.
    cfg.SetSection(loader);
    m_strLoadExe = loader ? cfg.GetString("LoadExe") : "";
    return true;
}

std::string EngineConfig::RemoteLocation(const std::string& listName) const
{
    // Over HTTP the path is escaped for use in a URL; over FTP it is joined to the root unescaped,
    // as a server path.
    if (m_nFtpDownload == 0)
        return m_strURLRoot + "/" + InternetUrl::EscapePath(LocalPath::FromListName(listName));
    return m_strURLRoot + "/" + LocalPath::FromListName(listName);
}

std::string EngineConfig::DownloadFolder() const
{
    return m_strLocalRootDir + "/" + LocalPath::FromListName(m_strLocalTempFolder) + "downLoadFile/";
}

int EngineConfig::StartLoader() const
{
    return ProcessLauncher::StartCommandLine(m_strLoadExe) ? 1 : 0;
}
