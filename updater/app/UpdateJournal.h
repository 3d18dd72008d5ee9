#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/FileResult.h"

// The update cycle's journal: what the program folder is in the middle of, written down
// before it is done, so that an updater that starts after a cycle was cut short (killed,
// crashed, the power gone) finishes that cycle instead of guessing from the files.
//
// Where: the file "ZQ_Journal" in the program folder, beside the held-back folder "ZQ_Temp"
// and the backup folder "ZQ_Backup" (ReleaseBackup).
// What: a fixed header (tagJournalHeader): a magic word, the format version and the phase;
// from version 2 on, the identity of the list the cycle installs (tagJournalList; a header
// alone is a journal with no list known and nothing noted), then one
// record (tagJournalEntry) for each path of the program folder the cycle created or replaced,
// in the order they were first written. Entries are appended and put on disk one by one
// before the write they announce; a record cut short by a crash is ignored (its write had
// not begun) and dropped at the next Write.
// Phases:
//   Accepted   the user agreed to the update whose files wait in "ZQ_Temp": they are to be
//              moved into the program folder and the client started on them, without asking
//              again.
//   Writing    the download run is putting files in place; cut short, the kept files go back.
//   Kept       the user chose to install later: the files already in place stay with their
//              backup, which the next cycle takes over.
//   Confirming the new client has been started and must confirm that it runs.
//   RollingBack the kept files are going back.
// A journal of version 1 (written by an updater before backups) can only be Accepted.
//
// Used by the updater's dialog on its UI thread and by ReleaseBackup, also from the download
// thread while the dialog only waits; one updater at a time holds the program folder
// (FolderLock), so nothing else writes the journal meanwhile.
struct tagJournalHeader
{
    char szMagic[8];   // kMagic
    uint32_t nVersion; // kVersion
    uint32_t nPhase;   // UpdateJournal::Phase
};
static_assert(sizeof(tagJournalHeader) == 16);

struct tagJournalList
{
    char szIdentity[96]; // CMyDireVadir::GetListIdentity, NUL-terminated; "" when unknown
};
static_assert(sizeof(tagJournalList) == 96);

struct tagJournalEntry
{
    uint32_t nKind;    // UpdateJournal::Kind
    char szPath[260];  // relative to the program folder, "/" separators, NUL-terminated
};
static_assert(sizeof(tagJournalEntry) == 264);

class UpdateJournal
{
public:
    static constexpr const char* kFileName = "ZQ_Journal";
    static constexpr char kMagic[8] = {'Q', 'O', 'R', 'J', 'R', 'N', 'L', '\0'};
    static constexpr uint32_t kVersion = 2;

    enum class Phase : uint32_t
    {
        None = 0, // no journal, or one that asks nothing of this program
        Accepted = 1,
        Writing = 2,
        Kept = 3,
        Confirming = 4,
        RollingBack = 5,
    };

    enum class Kind : uint32_t
    {
        Replaced = 1,    // its earlier content waits in the backup folder
        Added = 2,       // a file the cycle created: removed on a rollback
        AddedFolder = 3, // a folder the cycle created: removed on a rollback when empty
    };

    struct Entry
    {
        Kind kind;
        std::string path;
    };

    // programFolder without a trailing "/".
    explicit UpdateJournal(const std::string& programFolder);

    // The phase recorded on disk; None when there is no journal, or when it cannot be read
    // or is not of this format and a version this program knows.
    Phase Read() const;

    // Records phase and puts it on disk (the file, then its folder's entry), keeping the list
    // identity and the entries of the journal there. Fails, with the previous journal (or
    // none) left as it was, when it cannot be done.
    FileResult Write(Phase phase);

    // As Write, with the list identity replaced.
    FileResult Write(Phase phase, const std::string& listIdentity);

    // The list identity and the complete entries on disk; empty without a journal.
    std::string ListIdentity() const;
    std::vector<Entry> Entries() const;

    // Appends entries, in one write, and puts them on disk. Fails when there is no journal of
    // this version or a path does not fit (then nothing is appended), or a step fails;
    // nothing may then be written to the paths.
    FileResult Append(const std::vector<Entry>& entries);

    // Removes the journal and puts that on disk. Succeeds when there is none afterwards.
    FileResult Remove();

    const std::string& Path() const { return m_strPath; }

private:
    // The journal's bytes when it is of a version this program reads; false otherwise.
    bool Load(tagJournalHeader& header, tagJournalList& list, std::vector<tagJournalEntry>& entries) const;

    std::string m_strFolder;
    std::string m_strPath;
};
