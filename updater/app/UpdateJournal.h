#pragma once
#include <cstdint>
#include <string>

// The update cycle's journal: what the program folder is in the middle of, written down
// before it is done, so that an updater that starts after a cycle was cut short (killed,
// crashed, the power gone) finishes that cycle instead of guessing from the files.
//
// Where: the file "ZQ_Journal" in the program folder, beside the held-back folder "ZQ_Temp".
// What: a fixed header (tagJournalHeader): a magic word, the format version and the phase.
// Phase Accepted: the user agreed to the update whose files wait in "ZQ_Temp" (the local
// list already records them), so they are to be moved into the program folder and the
// client started on them, without asking again.
// When: written, and on disk, when the user accepts and before the client is told to quit;
// removed, on disk, once the held-back files are in place (also on disk) and before the
// client is started again. An updater that finds phase Accepted at its start installs at
// once; any other journal it finds asks nothing and is removed.
// Growing it: later phases (files kept to put back, the list they came from) follow the
// header as records of their own under a new version; a reader that does not know a
// version treats the journal as asking nothing.
//
// Used by the updater's dialog on its UI thread; one updater at a time holds the program
// folder (FolderLock), so nothing else writes the journal meanwhile.
struct tagJournalHeader
{
    char szMagic[8];   // kMagic
    uint32_t nVersion; // kVersion
    uint32_t nPhase;   // UpdateJournal::Phase
};
static_assert(sizeof(tagJournalHeader) == 16);

class UpdateJournal
{
public:
    static constexpr const char* kFileName = "ZQ_Journal";
    static constexpr char kMagic[8] = {'Q', 'O', 'R', 'J', 'R', 'N', 'L', '\0'};
    static constexpr uint32_t kVersion = 1;

    enum class Phase : uint32_t
    {
        None = 0,     // no journal, or one that asks nothing of this program
        Accepted = 1, // the held-back files are to be installed
    };

    // programFolder without a trailing "/".
    explicit UpdateJournal(const std::string& programFolder);

    // The phase recorded on disk; None when there is no journal, or when it cannot be read
    // or is not of this format and version.
    Phase Read() const;

    // Records phase and puts it on disk (the file, then its folder's entry). False, with the
    // previous journal (or none) left as it was, when it cannot be done.
    bool Write(Phase phase);

    // Removes the journal and puts that on disk. True when there is none afterwards.
    bool Remove();

    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strFolder;
    std::string m_strPath;
};
