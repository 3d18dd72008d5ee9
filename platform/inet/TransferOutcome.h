#pragma once
// Internal to platform/inet.
#include <cstdint>
#include <string>

// How one transfer ended and what that means to its reader: the ERROR_INTERNET_* number and
// the message of a failure, whether a request that failed is worth sending once more, and
// what a probe found. Results are curl's (CURLcode values, passed as int so that no curl
// type shows here). Kept by CurlTransfer for each transfer, on the transfer's thread. No
// curl handle and no I/O. Nothing throws: a message that cannot be made for want of memory
// is left empty.
class TransferOutcome
{
public:
    // What a probe (an info-only transfer run to its end) found.
    enum class Probe {
        kFound,   // the file or folder is there
        kMissing, // the server says it has no such file or folder (or refuses it)
        kFailed,  // anything else: the reader throws the failure
    };

    // The ERROR_INTERNET_* number that stands for a curl result; 0 for success, and
    // ERROR_INTERNET_INTERNAL_ERROR for a result with no closer number.
    static uint32_t ErrorNumberOf(int result) noexcept;

    // The transfer ended with result. A failure's message is why followed by url in
    // brackets (the caller gives the URL without credentials). Once ended, later calls
    // change nothing until Forget.
    void End(int result, const char* why, const std::string& url) noexcept;
    // Forgets the end: the request is sent once more.
    void Forget() noexcept;

    bool Ended() const { return m_ended; }
    // Ended with another result than success.
    bool Failed() const { return m_ended && m_result != 0; }
    int Result() const { return m_result; }
    uint32_t ErrorNumber() const { return m_errorNumber; }
    const std::string& ErrorText() const { return m_errorText; }

    // A kept-alive connection may turn out unusable only once a request is sent on it: the
    // server closed it meanwhile, or left bytes of an earlier answer on it (one longer than
    // it announced). True when the request failed so: on a reused connection, before an
    // answer's status line came back, with a result such a connection gives. curl retries
    // some of these itself, but not the second kind.
    bool WorthRetrying(bool reusedConnection, bool answered) const noexcept;

    // What an ended probe found.
    Probe ProbeAnswer() const noexcept;

private:
    bool m_ended = false;
    int m_result = 0;
    uint32_t m_errorNumber = 0;
    std::string m_errorText;
};
