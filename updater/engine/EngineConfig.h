#pragma once
#include <string>

// The engine's configuration file and what is derived from it: the protocol, the URL root,
// the FTP site and login, the program folder, the list paths, the temp folder and the loader.
// Made and loaded by CMyDireVadir::CreateInstance on the caller's thread; read-only after
// that, so any thread may read it.
class EngineConfig
{
public:
    // The configuration file iniName in folder (relative to the program folder, "" for the
    // folder itself; only its first 259 bytes count). The folder is made when missing. Nothing
    // is read yet: every value is empty.
    EngineConfig(const char* iniName, const char* folder);

    // Writes the file from the arguments (readable by its owner only), replacing one that is
    // there. Secrets are kept in memory only: the file gets an empty FtpPassword line, and a
    // "user:password@" in urlRoot is left out of it; Load puts both back. False when the file
    // cannot be written (a diagnostic line gives the reason).
    bool Write(bool ftpDownload, const char* urlRoot, const char* localListFile, const char* remoteListFile,
               const char* downloadListFile, const char* folder, const char* ftpUsername, const char* ftpPassword);

    // Reads the file and derives the paths. False when the program's own path is unknown, or
    // the file cannot be read or lacks [main] or the section of its protocol: what comes after
    // the gap stays empty.
    bool Load();

    const std::string& IniPath() const { return m_strIniPath; }
    // The program's full path and its folder.
    const std::string& ExePath() const { return m_strExePath; }
    const std::string& LocalRootDir() const { return m_strLocalRootDir; }
    // FtpDownload other than 0: files come from the FTP site, below URLRoot as a server path.
    bool UsesFtp() const { return m_nFtpDownload != 0; }
    // With the credentials handed to Write, when the file still names the same root.
    const std::string& UrlRoot() const { return m_strURLRoot; }
    const std::string& FtpSite() const { return m_strFtpSite; }
    const std::string& FtpUsername() const { return m_strFtpUsername; }
    // The file's value, or the one handed to Write when the file's is empty.
    const std::string& FtpPassword() const { return m_strFtpPassword; }
    // The temp folder setting as written ("\" or "/" separated), ending in a separator unless
    // empty.
    const std::string& LocalTempFolder() const { return m_strLocalTempFolder; }
    // Local paths in the temp folder of the program folder.
    const std::string& LocalListPath() const { return m_strLocalListPath; }
    const std::string& DownloadListPath() const { return m_strDownloadListPath; }
    // Where the remote list is: RemoteLocation of RemoteListFile.
    const std::string& RemoteListUrl() const { return m_strRemoteListUrl; }
    // The loader's command line ("" without a Loader section).
    const std::string& LoadExe() const { return m_strLoadExe; }

    // The remote location of a name below URLRoot: an escaped URL over HTTP, a server path
    // over FTP.
    std::string RemoteLocation(const std::string& listName) const;
    // The folder the fetched copies are written to before they are installed, ending in "/".
    std::string DownloadFolder() const;

    // Starts the loader's command line; 1 when it started, else 0.
    int StartLoader() const;

private:
    std::string m_strIniPath;
    std::string m_strExePath;
    std::string m_strLocalRootDir;
    int m_nFtpDownload = 0;
    std::string m_strURLRoot;
    std::string m_strFtpSite;
    std::string m_strFtpUsername;
    std::string m_strFtpPassword;
    std::string m_strLocalTempFolder;
    std::string m_strLocalListPath;
    std::string m_strDownloadListPath;
    std::string m_strRemoteListUrl;
    std::string m_strLoadExe;
    std::string m_strKeptPassword; // the FTP password handed to Write; memory only
    std::string m_strKeptURLRoot;  // the URL root handed to Write, with its credentials
};
