#include "platform/sys/FileResult.h"

#include <cerrno>
#include <cstring>

namespace {
// strerror_r comes in two forms, as the C library is built: the GNU one returns the text, the
// POSIX one fills the buffer. strerror itself may share one buffer between threads.
[[maybe_unused]] const char* TextOf(const char* text, const char*)
{
    return text;
}
[[maybe_unused]] const char* TextOf(int rc, const char* buffer)
{
    return rc == 0 ? buffer : "unknown error";
}
} // namespace

FileResult FileResult::FromErrno(int error)
{
    FileResult result;
    if (error != 0)
        result.m_error = error;
    else
        result.m_why = "failed without a reason from the system";
    return result;
}

FileResult FileResult::FromErrno()
{
    return FromErrno(errno);
}

FileResult FileResult::Refused(const char* why)
{
    FileResult result;
    result.m_why = why;
    return result;
}

FileResult& FileResult::At(std::string path)
{
    if (m_path.empty())
        m_path = std::move(path);
    return *this;
}

std::string FileResult::Message() const
{
    if (*this)
        return std::string();
    char buffer[256] = {};
    std::string reason = m_why ? m_why : TextOf(::strerror_r(m_error, buffer, sizeof buffer), buffer);
    return m_path.empty() ? reason : m_path + ": " + reason;
}
