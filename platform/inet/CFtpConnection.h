#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/inet/InternetDefs.h"
#include "platform/sys/ThreadChecker.h"

class CInternetFile;
class CInternetSession;
class CurlTransfer;

// A logged-in FTP connection, made by CInternetSession::GetFtpConnection. Used on one
// thread, the one that made it; Close and destruction may come from another, never during a
// call. The password is held in memory only and never logged.
class CFtpConnection
{
public:
    ~CFtpConnection();
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    // Opens a server file for reading (binary). A path starting with "/" is taken from the
    // server's root, any other from the login folder; parts are separated by "/" and may hold
    // any other byte. One transfer at a time: a second OpenFile while a file is still being
    // received throws ERROR_FTP_TRANSFER_IN_PROGRESS. Throws CInternetException when the file
    // cannot be opened (missing file: ERROR_INTERNET_EXTENDED_ERROR; lost connection,
    // time-out, cancel).
    // startAt > 0 starts the download at that byte (REST); a server that refuses makes
    // this throw ERROR_INTERNET_EXTENDED_ERROR.
    std::unique_ptr<CInternetFile> OpenFile(const char* remotePath, uint32_t access = GENERIC_READ,
                                            uint32_t flags = FTP_TRANSFER_TYPE_BINARY,
                                            uintptr_t context = 1, uint64_t startAt = 0);

    // Ends the connection; later calls fail. Never throws.
    void Close();

private:
    friend class CInternetSession;
    friend class CFtpFileFind;
    struct Impl;
    explicit CFtpConnection(std::unique_ptr<Impl> impl);

    // For CInternetSession::GetFtpConnection: connects and logs in at once, so that a bad
    // login or an unreachable server throws here.
    static std::unique_ptr<CFtpConnection> Connect(CInternetSession& session, const char* server,
                                                   const char* userName, const char* password, uint16_t port,
                                                   bool passive);

    // For CFtpFileFind: true, the size (0 when the server tells none) and the modification
    // time (seconds since 1970, -1 when the server tells none) when the server has a file at
    // path; false when it has no such file or folder. Throws on other failures.
    bool FindRemote(const char* path, uint64_t& length, int64_t& time);

    ThreadChecker m_thread;
    std::unique_ptr<Impl> m_impl;
};
