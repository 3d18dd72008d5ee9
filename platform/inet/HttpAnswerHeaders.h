#pragma once
// Internal to platform/inet.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The header lines of one request's HTTP answers, taken one by one as they arrive: an
// interim answer (1xx) is passed over, a redirect (3xx but 304, with a Location) is told so
// that the answer to the next request can be read, and the final answer's status,
// Content-Length and headers are kept. No curl and no I/O: the transfer hands the lines
// over. Nothing throws; a header that cannot be stored for want of memory is dropped.
class HttpAnswerHeaders
{
public:
    // What a line was.
    enum class Line {
        kStatus,   // an answer's status line: a new answer begins
        kHeader,   // a header or any other line within an answer
        kInterim,  // the blank line that ends an interim answer
        kRedirect, // the blank line that ends a redirect; Location() is where it leads
        kFinal,    // the blank line that ends the final answer
    };

    // One line, with or without its line break.
    Line Take(std::string_view line) noexcept;

    // Forgets the answer being read (the final one's values stay): the request is sent again.
    void Restart() noexcept;

    // The latest Location header's value.
    const std::string& Location() const { return m_location; }
    // The final answer's status code (0 before it) and Content-Length (-1 when it had none).
    int StatusCode() const { return m_statusCode; }
    int64_t ContentLength() const { return m_contentLength; }
    // A header of the final answer (name without regard to case); false when it has none.
    bool Find(const std::string& name, std::string& value) const;

private:
    using Headers = std::vector<std::pair<std::string, std::string>>; // name, value

    // The answer being read.
    int m_pendingCode = 0;
    bool m_pendingLocation = false;
    std::string m_location;
    int64_t m_pendingLength = -1;
    Headers m_pendingHeaders;
    // The final answer.
    int m_statusCode = 0;
    int64_t m_contentLength = -1;
    Headers m_headers;
};
