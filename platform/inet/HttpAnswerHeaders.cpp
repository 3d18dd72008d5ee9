/*
 * Sorts each line of an answer by how it starts. A status line resets the pending answer. Location
 * and Content-Length lines update pending values. A blank line decides whether the answer was
 * interim, a redirect or final. Every other line with a colon, Location and Content-Length
 * included, is stored as a pending name and value pair. The kept fields change only when a final
 * answer ends, by swapping its pending headers in, so Find never sees the lines of interim or
 * redirect answers.
 */
#include "platform/inet/HttpAnswerHeaders.h"

#include <cstdlib>

#include "platform/sys/AsciiCase.h"

namespace {

// Drops blanks and tabs at both ends, and CR and LF at the end too, so a line taken with its line
// break trims the same as one without.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

} // namespace

HttpAnswerHeaders::Line HttpAnswerHeaders::Take(std::string_view line) noexcept
{
    // The code is the three characters after the first blank: "HTTP/1.1 204 No Content" gives
    // "204" and so 204. digits holds four zeroed bytes, so atoi always sees a terminated string,
    // and a line with no blank gives 0.
    if (AsciiCase::StartsWith(line, "HTTP/")) {
        size_t blank = line.find(' ');
        char digits[4] = {};
        if (blank != std::string_view::npos)
            line.substr(blank + 1, 3).copy(digits, 3);
        m_pendingCode = std::atoi(digits);
        m_pendingLocation = false;
        m_pendingLength = -1;
        m_pendingHeaders.clear();
        return Line::kStatus;
    }
    // m_location is not reset by a status line, only by Restart, so it keeps the latest Location
    // seen even across answers. If the copy fails, the previous value stays.
    if (AsciiCase::StartsWith(line, "location:")) {
        m_pendingLocation = true;
        try {
            m_location = std::string(Trim(line.substr(9)));
        } catch (...) {
        }
    } else if (AsciiCase::StartsWith(line, "content-length:")) {
        // Only a parse that read at least one digit and gave a value of zero or more is kept:
        // "Content-Length: 1024\r\n" gives 1024, while "abc" or "-5" leave -1.
        try {
            std::string value(Trim(line.substr(15)));
            char* end = nullptr;
            long long length = std::strtoll(value.c_str(), &end, 10);
            if (end != value.c_str() && length >= 0)
                m_pendingLength = length;
        } catch (...) {
        }
    } else if (Trim(line).empty()) {
        // A 304, or a 3xx without a Location, ends as the final answer. A blank line before any
        // status line also ends as final, with code 0.
        int code = m_pendingCode;
        if (code >= 100 && code < 200)
            return Line::kInterim; // the real answer follows
        if (code >= 300 && code < 400 && code != 304 && m_pendingLocation)
            return Line::kRedirect;
        m_statusCode = code;
        m_contentLength = m_pendingLength;
        // Swapping hands the previous final headers to the pending list, which the next status
        // line clears.
        m_headers.swap(m_pendingHeaders);
        return Line::kFinal;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        try {
            m_pendingHeaders.emplace_back(std::string(Trim(line.substr(0, colon))),
                                          std::string(Trim(line.substr(colon + 1))));
        } catch (...) {
        }
    }
    return Line::kHeader;
}

void HttpAnswerHeaders::Restart() noexcept
{
    m_pendingCode = 0;
    m_pendingLocation = false;
    m_location.clear();
    m_pendingLength = -1;
    m_pendingHeaders.clear();
}

bool HttpAnswerHeaders::Find(const std::string& name, std::string& value) const
{
    for (const auto& [header, text] : m_headers) {
        // Equal length plus a prefix match means the whole name matches. With duplicate headers,
        // the first one wins.
        if (header.size() == name.size() && AsciiCase::StartsWith(header, name)) {
            value = text;
            return true;
        }
    }
    return false;
}
