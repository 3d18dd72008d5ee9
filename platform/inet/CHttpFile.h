#pragma once
#include <string>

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

    // The value of a header of the final answer, found by name without regard to case
    // (ETag, Last-Modified, Content-Range ...). False when the answer has no such header.
    bool QueryInfo(const char* name, std::string& value) const;
};
