#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sys/ThreadChecker.h"

class CurlTransfer;

// One open transfer of a body (an HTTP answer or an FTP download), read front to back.
// Made by CInternetSession::OpenURL or CFtpConnection::OpenFile, and read on the thread that
// made it; Close and destruction may come from another thread, never during a Read.
class CInternetFile
{
public:
    virtual ~CInternetFile();
    CInternetFile(const CInternetFile&) = delete;
    CInternetFile& operator=(const CInternetFile&) = delete;

    // Reads up to count bytes into buf; returns the number read, 0 at the end of the body.
    // Throws CInternetException when the transfer fails, times out or is cancelled.
    unsigned Read(void* buf, unsigned count);

    // Reads up to count bytes onto the end of body, with no buffer in between; returns the
    // number appended, 0 at the end of the body. Throws as Read does, and std::bad_alloc
    // when body cannot grow (those bytes stay for the next read).
    unsigned Read(std::vector<char>& body, unsigned count);

    // Ends the transfer; later reads return 0. Never throws.
    virtual void Close();

protected:
    friend class CInternetSession; // makes the files of ftp URLs
    friend class CFtpConnection;   // makes the files of its transfers
    explicit CInternetFile(std::unique_ptr<CurlTransfer> transfer);
    std::unique_ptr<CurlTransfer> m_transfer;

private:
    ThreadChecker m_thread;
};
