/*
 * Reads and writes the journal as one byte image: a 16-byte header, for version 2 a 96-byte list
 * block, then 264-byte entry records. Every public reader goes through Load, which refuses a wrong
 * magic or an unknown version or phase. Write and Append rebuild or extend the file from what Load
 * accepted, so the entries already on disk are carried into each new phase.
 */
#include "updater/app/UpdateJournal.h"

#include <cstring>

#include "platform/sys/FileOps.h"

UpdateJournal::UpdateJournal(const std::string& programFolder)
    : m_strFolder(programFolder), m_strPath(programFolder + "/" + kFileName)
{
}

bool UpdateJournal::Load(tagJournalHeader& header, tagJournalList& list, std::vector<tagJournalEntry>& entries) const
{
    std::vector<char> bytes;
    // The outputs are zeroed first, so a caller that ignores a false return sees no list and no
    // entries.
    header = {};
    list = {};
    entries.clear();
    if (!FileOps::ReadAll(m_strPath, bytes) || bytes.size() < sizeof header)
        return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.szMagic, kMagic, sizeof kMagic) != 0)
        return false;
    // A version-1 journal has no list or entries: it counts only while its phase is Accepted, and
    // any bytes after its header are ignored.
    if (header.nVersion == 1)
        return header.nPhase == static_cast<uint32_t>(Phase::Accepted);
    if (header.nVersion != kVersion || header.nPhase < static_cast<uint32_t>(Phase::Accepted) ||
        header.nPhase > static_cast<uint32_t>(Phase::RollingBack))
        return false;
    if (bytes.size() < sizeof header + sizeof list)
        return true; // the header alone: no list known, nothing noted yet
    std::memcpy(&list, bytes.data() + sizeof header, sizeof list);
    // The last byte is forced to NUL, so a block without a terminator is read as its first 95
    // bytes.
    list.szIdentity[sizeof list.szIdentity - 1] = '\0';
    // A record cut short at the end was being appended when the cycle stopped: its write
    // had not begun.
    for (size_t at = sizeof header + sizeof list; at + sizeof(tagJournalEntry) <= bytes.size();
         at += sizeof(tagJournalEntry)) {
        tagJournalEntry entry{};
        std::memcpy(&entry, bytes.data() + at, sizeof entry);
        // Likewise each path is cut to its first 259 bytes.
        entry.szPath[sizeof entry.szPath - 1] = '\0';
        entries.push_back(entry);
    }
    return true;
}

UpdateJournal::Phase UpdateJournal::Read() const
{
    tagJournalHeader header;
    tagJournalList list;
    std::vector<tagJournalEntry> entries;
    // Read, ListIdentity and Entries each load the whole file afresh; nothing is cached between
    // calls.
    return Load(header, list, entries) ? static_cast<Phase>(header.nPhase) : Phase::None;
}

std::string UpdateJournal::ListIdentity() const
{
    tagJournalHeader header;
    tagJournalList list;
    std::vector<tagJournalEntry> entries;
    return Load(header, list, entries) ? std::string(list.szIdentity) : std::string();
}

std::vector<UpdateJournal::Entry> UpdateJournal::Entries() const
{
    tagJournalHeader header;
    tagJournalList list;
    std::vector<tagJournalEntry> entries;
    std::vector<Entry> out;
    if (Load(header, list, entries))
        for (const tagJournalEntry& e : entries)
            out.push_back(Entry{static_cast<Kind>(e.nKind), e.szPath});
    return out;
}

FileResult UpdateJournal::Write(Phase phase)
{
    return Write(phase, ListIdentity());
}

FileResult UpdateJournal::Write(Phase phase, const std::string& listIdentity)
{
    tagJournalHeader header;
    tagJournalList list;
    std::vector<tagJournalEntry> entries;
    // A version-1 journal, which Load accepts without a list or entries, is rewritten here as
    // version 2 with the given identity.
    Load(header, list, entries); // none, or one of another format, starts empty
    std::memcpy(header.szMagic, kMagic, sizeof kMagic);
    header.nVersion = kVersion;
    header.nPhase = static_cast<uint32_t>(phase);
    list = {};
    // At most 95 bytes go into the zeroed block, so the identity always ends with a NUL and a
    // longer one is cut.
    std::strncpy(list.szIdentity, listIdentity.c_str(), sizeof list.szIdentity - 1);
    std::vector<char> bytes(sizeof header + sizeof list + entries.size() * sizeof(tagJournalEntry));
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, &list, sizeof list);
    if (!entries.empty())
        std::memcpy(bytes.data() + sizeof header + sizeof list, entries.data(), entries.size() * sizeof(tagJournalEntry));
    // Written beside and renamed over, flushed before and after the rename.
    return FileOps::WriteReplacing(m_strPath, bytes.data(), bytes.size());
}

FileResult UpdateJournal::Append(const std::vector<Entry>& added)
{
    std::vector<tagJournalEntry> records(added.size());
    for (size_t i = 0; i < added.size(); ++i) {
        const std::string& path = added[i].path;
        // Checked before the journal is touched, so one bad path means nothing is appended; 259
        // bytes is the longest path that leaves room for the NUL of the zero-initialised record.
        if (path.empty() || path.size() >= sizeof records[i].szPath)
            return FileResult::Refused("a path does not fit in the journal");
        records[i].nKind = static_cast<uint32_t>(added[i].kind);
        std::memcpy(records[i].szPath, path.data(), path.size());
    }
    tagJournalHeader header;
    tagJournalList list;
    std::vector<tagJournalEntry> entries;
    // A version-1 journal loads but has no entry area, so it is refused here as well.
    if (!Load(header, list, entries) || header.nVersion != kVersion)
        return FileResult::Refused("no journal of this version to add to");
    // A record cut short by an earlier crash is dropped first, so that these start where the
    // complete ones end.
    uint64_t size = 0;
    const uint64_t complete = sizeof header + sizeof list + entries.size() * sizeof(tagJournalEntry);
    // Example: with two complete entries the expected size is 16 + 96 + 2 × 264 = 640 bytes; a
    // 700-byte file, or a 16-byte header-only journal, is rewritten by Write to exactly that size
    // with its phase and identity.
    if (!FileOps::FileSize(m_strPath, size) || size != complete) {
        if (FileResult rewritten = Write(static_cast<Phase>(header.nPhase), list.szIdentity); !rewritten)
            return rewritten;
    }
    // With no entries the call ends after the size check, leaving the file complete.
    if (records.empty())
        return FileResult();
    return FileOps::AppendSynced(m_strPath, records.data(), records.size() * sizeof(tagJournalEntry));
}

FileResult UpdateJournal::Remove()
{
    // An absent journal counts as removed; after a delete the folder is synced so the removal
    // itself is on disk before success is reported.
    if (!FileOps::Exists(m_strPath))
        return FileResult();
    FileResult removed = FileOps::DeleteFile(m_strPath);
    return removed ? FileOps::SyncFolder(m_strFolder) : removed;
}
