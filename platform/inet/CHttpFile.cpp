#include "platform/inet/CHttpFile.h"

#include "platform/inet/CurlTransfer.h"

CHttpFile::CHttpFile(std::unique_ptr<CurlTransfer> transfer) : CInternetFile(std::move(transfer)) {}

bool CHttpFile::QueryInfoStatusCode(uint32_t& code) const
{
    int status = m_transfer ? m_transfer->StatusCode() : 0;
    if (status <= 0)
        return false;
    code = static_cast<uint32_t>(status);
    return true;
}

bool CHttpFile::QueryInfo(const char* name, std::string& value) const
{
    return m_transfer && name != nullptr && m_transfer->Header(name, value);
}

bool CHttpFile::QueryContentLength(uint64_t& length) const
{
    int64_t announced = m_transfer ? m_transfer->ContentLength() : -1;
    if (announced < 0)
        return false;
    length = static_cast<uint64_t>(announced);
    return true;
}
