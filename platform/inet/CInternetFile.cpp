#include "platform/inet/CInternetFile.h"

#include "platform/inet/CurlTransfer.h"

CInternetFile::CInternetFile(std::unique_ptr<CurlTransfer> transfer) : m_transfer(std::move(transfer)) {}

CInternetFile::~CInternetFile()
{
    if (m_transfer)
        m_transfer->Close();
}

unsigned CInternetFile::Read(void* buf, unsigned count)
{
    if (!m_transfer)
        return 0;
    return m_transfer->Read(buf, count);
}

unsigned CInternetFile::Read(std::vector<char>& body, unsigned count)
{
    if (!m_transfer)
        return 0;
    return m_transfer->ReadAppend(body, count);
}

void CInternetFile::Close()
{
    if (m_transfer)
        m_transfer->Close();
}
