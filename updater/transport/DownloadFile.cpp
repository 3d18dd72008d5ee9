#include "updater/transport/DownloadFile.h"

#include <utility>

DownloadFile::DownloadFile(std::string target) : m_target(std::move(target)) {}

FileResult DownloadFile::Append(const void* data, size_t size)
{
    // The file beside the target is made with the first bytes, so that a fetch that fails
    // before any arrive leaves nothing on disk.
    FileResult written;
    if (!m_bOpen) {
        written = m_file.Open(m_target);
        m_bOpen = static_cast<bool>(written);
    }
    if (written)
        written = m_file.Write(data, size);
    if (written) {
        m_size += size;
        m_digest.Written(m_file.Descriptor(), data, size);
        return written;
    }
    Restart();
    m_writeFailure = written;
    return written;
}

FileResult DownloadFile::TakeWriteFailure()
{
    return std::exchange(m_writeFailure, FileResult());
}

void DownloadFile::Restart()
{
    m_digest.Reset(); // before the file it reads is closed
    m_file.Abandon();
    m_bOpen = false;
    m_size = 0;
    m_strValidator.clear();
}

FileResult DownloadFile::Commit(ReplacingFile::Durability durability)
{
    m_digest.Settle(); // the file is closed (or handed over) below
    FileResult committed = m_bOpen ? FileResult() : m_file.Open(m_target);
    if (committed)
        committed = m_file.Commit(durability);
    m_bOpen = false;
    if (!committed)
        Restart();
    return committed;
}
