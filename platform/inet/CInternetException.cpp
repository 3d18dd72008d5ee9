#include "platform/inet/CInternetException.h"

#include <algorithm>
#include <cstring>

CInternetException::CInternetException(uint32_t error, std::string message)
    : m_dwError(error), m_message(std::move(message))
{
}

bool CInternetException::GetErrorMessage(char* buf, unsigned maxChars) const
{
    if (buf == nullptr || maxChars == 0)
        return false;
    size_t n = std::min<size_t>(m_message.size(), maxChars - 1);
    std::memcpy(buf, m_message.data(), n);
    buf[n] = '\0';
    return true;
}
