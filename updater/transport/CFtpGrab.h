#pragma once
#include <memory>
#include <string>

#include "updater/transport/CFileFetcher.h"

class CFtpConnection;
class CInternetSession;

// Fetches files from one FTP server over one logged-in connection. Owned by the engine,
// which connects for the fetch of its list and again for a download run, and disconnects
// after each. Used on one thread at a time (the caller's for the list, the download
// thread's for a run). Internet errors are written to standard output as "ERROR!  <text>".
class CFtpGrab : public CFileFetcher
{
public:
    CFtpGrab();
    ~CFtpGrab() override;

    // The server ("host", "host:port" or "ftp://host[:port]") and the login; the password
    // is kept in memory only and never shown.
    void SetServer(const std::string& site, const std::string& user, const std::string& password);

    // Opens a session with the agent name agent and a connection to the server (active data
    // connections). False, with the error written out, when it cannot connect or log in.
    // An earlier connection is closed first.
    bool Connect(const char* agent);

    // Closes the connection and the session, if any. Never throws.
    void Disconnect();

    // remote is a path on the server. Fails at once without a connection, and when the
    // server has no such file.
    bool FetchFile(const std::string& remote, DownloadFile& into, IStatusWindow* statusWindow,
                   uint32_t* fileBytes) override;

    void SetStopFlag(const std::atomic<bool>* flag) override;

private:
    static void ReportError(const char* message);

    std::string m_strSite;
    std::string m_strUser;
    std::string m_strPassword;
    std::unique_ptr<CInternetSession> m_pSession;
    std::unique_ptr<CFtpConnection> m_pConnection;
};
