#include "updater/transport/DownloadFile.h"

DownloadFile::DownloadFile(std::string target) : m_target(std::move(target)) {}

bool DownloadFile::Append(const void* data, size_t size)
{
    // The file beside the target is made with the first bytes, so that a fetch that fails
    // before any arrive leaves nothing on disk.
    if (!m_bOpen)
        m_bOpen = m_file.Open(m_target);
    if (m_bOpen && m_file.Write(data, size)) {
        m_size += size;
        m_digest.Written(m_file.Descriptor(), data, size);
        return true;
    }
    Restart();
    return false;
}

void DownloadFile::Restart()
{
    m_digest.Reset(); // before the file it reads is closed
    m_file.Abandon();
    m_bOpen = false;
    m_size = 0;
    m_strValidator.clear();
}

bool DownloadFile::Commit(ReplacingFile::Durability durability)
{
    m_digest.Settle(); // the file is closed (or handed over) below
    bool ok = (m_bOpen || (m_bOpen = m_file.Open(m_target))) && m_file.Commit(durability);
    m_bOpen = false;
    if (!ok)
        Restart();
    return ok;
}
