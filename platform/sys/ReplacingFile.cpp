#include "platform/sys/ReplacingFile.h"

#include "platform/sys/CrashPoint.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/WritebackStarter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReplacingFile::~ReplacingFile()
{
    Abandon();
}

FileResult ReplacingFile::Open(const std::string& target)
{
    QOR_CHECK_THREAD(m_thread);
    Abandon();
    if (target.empty() || target.back() == '/')
        return FileResult::Refused("no file name");
    // A name of its own beside the target, made with the usual mode of a new file (0666 less
    // the umask, applied by the system). Reading the umask would mean setting it for a moment,
    // and a file another thread made in that moment would be open to everyone. Opened for
    // reading too: a digest may read back what was written (Descriptor).
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = FileOps::NameBeside(target, FileOps::kPartTag);
        UniqueFd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd) {
            m_fd = std::move(fd);
            m_temp = std::move(temp);
            m_target = target;
            m_failure = FileResult();
            m_written = 0;
            return FileResult();
        }
        if (errno != EEXIST)
            return FileResult::FromErrno();
    }
    return FileResult::FromErrno(EEXIST);
}

FileResult ReplacingFile::Write(const void* data, size_t size)
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_fd)
        return FileResult::Refused("no file open");
    if (!m_failure)
        return m_failure;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(m_fd.get(), p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failure = n < 0 ? FileResult::FromErrno() : FileResult::Refused("the file takes no more bytes");
            return m_failure;
        }
        p += n;
        m_written += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return FileResult();
}

void ReplacingFile::SetMode(unsigned mode)
{
    if (m_fd)
        ::fchmod(m_fd.get(), static_cast<mode_t>(mode));
}

FileResult ReplacingFile::Flush()
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_fd)
        return FileResult::Refused("no file open");
    if (m_failure && !CrashPoint::Synced(::fsync(m_fd.get()) == 0))
        m_failure = FileResult::FromErrno();
    return m_failure;
}

FileResult ReplacingFile::Commit(Durability durability)
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_fd)
        return FileResult::Refused("no file open");
    FileResult result = m_failure;
    if (durability == Durability::Now) {
        if (result && !CrashPoint::Synced(::fsync(m_fd.get()) == 0))
            result = FileResult::FromErrno();
        if (!m_fd.close() && result)
            result = FileResult::FromErrno();
    }
    if (result && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
        result = FileResult::FromErrno();
    const bool ok = static_cast<bool>(result);
    // Starting a small file's writing costs the thread more than it saves the caller's flush.
    if (ok && durability == Durability::Started && m_written >= kStartWritingBytes)
        WritebackStarter::StartAndClose(std::move(m_fd)); // the caller's flush reports errors
    if (ok)
        m_temp.clear();
    if (ok && durability == Durability::Now) {
        // Make the rename itself durable; a failure here does not undo it.
        auto cut = m_target.rfind('/');
        (void)FileOps::SyncFolder(cut == std::string::npos ? "." : (cut == 0 ? "/" : m_target.substr(0, cut)));
    }
    Abandon();
    return result;
}

void ReplacingFile::Abandon()
{
    QOR_CHECK_THREAD(m_thread);
    m_fd.close();
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
    m_failure = FileResult();
}
