#pragma once
#include "platform/inet/CInternetFile.h"

// An HTTP(S) request whose answer headers have arrived; the body is read with Read.
class CHttpFile : public CInternetFile
{
public:
    explicit CHttpFile(std::unique_ptr<CurlTransfer> transfer);

    // The final answer's status code (after redirects). False when there is none.
    bool QueryInfoStatusCode(uint32_t& code) const;

    // The body length announced by the server. False when it announced none.
    bool QueryContentLength(uint64_t& length) const;
};
