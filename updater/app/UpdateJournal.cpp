#include "updater/app/UpdateJournal.h"

#include <cstring>
#include <vector>

#include "platform/sys/FileOps.h"

UpdateJournal::UpdateJournal(const std::string& programFolder)
    : m_strFolder(programFolder), m_strPath(programFolder + "/" + kFileName)
{
}

UpdateJournal::Phase UpdateJournal::Read() const
{
    std::vector<char> bytes;
    tagJournalHeader header{};
    if (!FileOps::ReadAll(m_strPath, bytes) || bytes.size() < sizeof header)
        return Phase::None;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.szMagic, kMagic, sizeof kMagic) != 0 || header.nVersion != kVersion ||
        header.nPhase != static_cast<uint32_t>(Phase::Accepted))
        return Phase::None;
    return Phase::Accepted;
}

bool UpdateJournal::Write(Phase phase)
{
    tagJournalHeader header{};
    std::memcpy(header.szMagic, kMagic, sizeof kMagic);
    header.nVersion = kVersion;
    header.nPhase = static_cast<uint32_t>(phase);
    // Written beside and renamed over, flushed before and after the rename.
    return FileOps::WriteReplacing(m_strPath, &header, sizeof header);
}

bool UpdateJournal::Remove()
{
    if (!FileOps::Exists(m_strPath))
        return true;
    return FileOps::DeleteFile(m_strPath) && FileOps::SyncFolder(m_strFolder);
}
