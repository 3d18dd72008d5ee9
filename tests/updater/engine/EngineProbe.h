/*
 * Gives tests read access to the paths, URL and FTP settings, last message, local and needed
 * record lists and name index that an engine derives, and lets them run its GetDirectory step. It
 * holds a plain pointer, so the engine must outlive the probe.
 */
#pragma once
#include <string>
#include <vector>

#include "updater/engine/CMyDireVadir.h"

// Test access to the engine's derived configuration and private steps.
class EngineProbe
{
public:
    // Takes no ownership: the EnginePtr that made the engine still releases it, and the probe must
    // not be used after that.
    explicit EngineProbe(CMyDireVadir* engine) : e(engine) {}

    const std::string& IniPath() const { return e->m_strIniPath; }
    const std::string& ExePath() const { return e->m_strExePath; }
    const std::string& LocalListPath() const { return e->m_strLocalListPath; }
    const std::string& DownloadListPath() const { return e->m_strDownloadListPath; }
    const std::string& RemoteListUrl() const { return e->m_strRemoteListUrl; }
    const std::string& UrlRoot() const { return e->m_strURLRoot; }
    const std::string& FtpSite() const { return e->m_strFtpSite; }
    const std::string& FtpUser() const { return e->m_strFtpUsername; }
    const std::string& FtpPassword() const { return e->m_strFtpPassword; }
    const std::string& LoadExe() const { return e->m_strLoadExe; }
    int FtpDownload() const { return e->m_nFtpDownload; }
    const std::string& LastMessage() const { return e->m_strLastMessage; }
    // Not const, because it runs the step on the engine itself.
    int GetDirectory() { return e->GetDirectory(); }
    const std::vector<CFileDesc>& Local() const { return e->m_vecLocal; }
    const std::vector<CFileDesc>& Need() const { return e->m_vecNeed; }
    // Looks the name up through the engine's local index, not by scanning Local().
    const CFileDesc* FindLocal(const char* name) const { return e->m_localIndex.Find(name); }

private:
    CMyDireVadir* e;
};
