#include "platform/inet/CInternetFile.h"

#include "platform/inet/CurlTransfer.h"

CInternetFile::CInternetFile(std::unique_ptr<CurlTransfer> transfer) : m_transfer(std::move(transfer))
{
    QOR_CHECK_THREAD(m_thread); // bound to the thread that opened it
}

CInternetFile::~CInternetFile()
{
    if (m_transfer)
        m_transfer->Close();
}

unsigned CInternetFile::Read(void* buf, unsigned count)
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_transfer)
        return 0;
    return m_transfer->Read(buf, count);
}

unsigned CInternetFile::Read(std::vector<char>& body, unsigned count)
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_transfer)
        return 0;
    return m_transfer->ReadAppend(body, count);
}

void CInternetFile::Close()
{
    if (m_transfer)
        m_transfer->Close();
}
