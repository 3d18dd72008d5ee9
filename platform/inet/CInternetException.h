#pragma once
#include <cstdint>
#include <string>

// What the internet classes throw when a request cannot be opened or a read fails.
// Thrown by value; callers catch it by reference where the call is made.
class CInternetException
{
public:
    CInternetException(uint32_t error, std::string message);

    uint32_t m_dwError; // one of the ERROR_INTERNET_* numbers of InternetDefs.h
    uintptr_t m_dwContext = 1;

    // Copies the readable message, cut to maxChars - 1 bytes and NUL-terminated.
    // False when buf is null or maxChars is 0.
    bool GetErrorMessage(char* buf, unsigned maxChars) const;
    const std::string& Message() const { return m_message; }

private:
    std::string m_message;
};
