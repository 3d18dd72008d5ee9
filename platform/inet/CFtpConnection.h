#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/inet/InternetDefs.h"

class CInternetFile;
class CInternetSession;
class CurlTransfer;

// A logged-in FTP connection, made by CInternetSession::GetFtpConnection. Used on one
// thread. The password is held in memory only and never logged.
class CFtpConnection
{
public:
    ~CFtpConnection();
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    // Opens a server file for reading. A path starting with "/" is taken from the server's
    // root, any other from the login folder. Throws CInternetException when the file cannot
    // be opened (missing file, lost connection, time-out, cancel).
    std::unique_ptr<CInternetFile> OpenFile(const char* remotePath, uint32_t access = GENERIC_READ,
                                            uint32_t flags = FTP_TRANSFER_TYPE_BINARY,
                                            uintptr_t context = 1);

    // Ends the connection; later calls fail. Never throws.
    void Close();

private:
    friend class CInternetSession;
    friend class CFtpFileFind;
    struct Impl;
    explicit CFtpConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
