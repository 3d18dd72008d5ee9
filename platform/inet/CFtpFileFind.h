#pragma once
#include <cstdint>
#include <string>

#include "platform/inet/InternetDefs.h"

class CFtpConnection;

// Looks files up on an FTP connection. Used on the connection's thread.
class CFtpFileFind
{
public:
    explicit CFtpFileFind(CFtpConnection* connection, uintptr_t context = 1);
    ~CFtpFileFind();
    CFtpFileFind(const CFtpFileFind&) = delete;
    CFtpFileFind& operator=(const CFtpFileFind&) = delete;

    // True when the server has a file at path (asked anew each time with SIZE;
    // INTERNET_FLAG_RELOAD is the only behaviour). False when it has none: a missing file,
    // a folder, a path through a missing folder. Paths map as in CFtpConnection::OpenFile.
    // Throws CInternetException when the connection itself fails.
    bool FindFile(const char* path, uint32_t flags = INTERNET_FLAG_RELOAD);

    // Size in bytes of the file found last; 0 when the server did not tell.
    uint64_t GetLength() const { return m_length; }
    // Its modification time, seconds since 1970; false when the server did not tell.
    bool GetLastWriteTime(int64_t& time) const
    {
        time = m_time;
        return m_time >= 0;
    }

    void Close();

private:
    CFtpConnection* m_connection;
    uint64_t m_length = 0;
    int64_t m_time = -1;
};
