#include "platform/inet/CFtpFileFind.h"

#include "platform/inet/CFtpConnection.h"
#include "platform/inet/CInternetException.h"

CFtpFileFind::CFtpFileFind(CFtpConnection* connection, uintptr_t /*context*/) : m_connection(connection) {}

CFtpFileFind::~CFtpFileFind()
{
    Close();
}

bool CFtpFileFind::FindFile(const char* path, uint32_t /*flags*/)
{
    m_length = 0;
    if (m_connection == nullptr)
        throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "No FTP connection to look files up on");
    return m_connection->FindRemote(path, m_length, m_time);
}

void CFtpFileFind::Close()
{
    m_length = 0;
    m_time = -1;
}
