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

bool ReplacingFile::Open(const std::string& target)
{
    QOR_CHECK_THREAD(m_thread);
    Abandon();
    if (target.empty() || target.back() == '/')
        return false;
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
            m_bFailed = false;
            m_written = 0;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool ReplacingFile::Write(const void* data, size_t size)
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_fd || m_bFailed)
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(m_fd.get(), p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_bFailed = true;
            return false;
        }
        p += n;
        m_written += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

void ReplacingFile::SetMode(unsigned mode)
{
    if (m_fd)
        ::fchmod(m_fd.get(), static_cast<mode_t>(mode));
}

bool ReplacingFile::Flush()
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_fd || m_bFailed)
        return false;
    if (!CrashPoint::Synced(::fsync(m_fd.get()) == 0))
        m_bFailed = true;
    return !m_bFailed;
}

bool ReplacingFile::Commit(Durability durability)
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_fd)
        return false;
    bool ok = !m_bFailed;
    if (durability == Durability::Now) {
        ok = ok && CrashPoint::Synced(::fsync(m_fd.get()) == 0);
        ok = m_fd.close() && ok;
    }
    ok = ok && ::rename(m_temp.c_str(), m_target.c_str()) == 0;
    // Starting a small file's writing costs the thread more than it saves the caller's flush.
    if (ok && durability == Durability::Started && m_written >= kStartWritingBytes)
        WritebackStarter::StartAndClose(std::move(m_fd)); // the caller's flush reports errors
    if (ok)
        m_temp.clear();
    if (ok && durability == Durability::Now) {
        // Make the rename itself durable; a failure here does not undo it.
        auto cut = m_target.rfind('/');
        FileOps::SyncFolder(cut == std::string::npos ? "." : (cut == 0 ? "/" : m_target.substr(0, cut)));
    }
    Abandon();
    return ok;
}

void ReplacingFile::Abandon()
{
    QOR_CHECK_THREAD(m_thread);
    m_fd.close();
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
    m_bFailed = false;
}
