#pragma once
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/sys/ThreadChecker.h"
#include "updater/app/UpdateJournal.h"

// What an update cycle replaces in the program folder, kept so that a release whose client
// does not run can be taken back: each replaced file's earlier content in "ZQ_Backup" (at the
// same relative path), each file and folder the cycle adds noted in the journal
// (UpdateJournal entries). The folders "ZQ_Temp" and "ZQ_Backup" and the journal itself are
// the cycle's own and are not kept.
//
// Keep runs on the engine's download thread (its before-write callback) or on the dialog's
// UI thread, never on both at once; the rest on the UI thread. Every step is on disk before
// the next: the kept copy, then the journal entry, then (by the caller) the write.
class ReleaseBackup
{
public:
    static constexpr const char* kFolderName = "ZQ_Backup";

    // programFolder without a trailing "/"; the journal is the cycle's, in that folder.
    ReleaseBackup(std::string programFolder, UpdateJournal& journal);

    // Before path (absolute, inside the program folder) is created or replaced: keeps its
    // content, or notes it (and each folder level still missing above it) as added, once per
    // cycle. True when the write may go ahead; false when it could not be kept (the journal
    // must be in a phase of version 2 first).
    bool Keep(const std::string& path);
    // As Keep for each of paths, with one flush of the file system for all the copies and one
    // journal write for all the entries. False when one could not be kept; then no entry is
    // noted and none of the writes may go ahead.
    bool KeepAll(const std::vector<std::string>& paths);

    // Puts every kept file back, removes every added file and (empty) folder, latest first,
    // and puts the folder on disk. Can be run again after it was cut short: what is back
    // already stays. Leaves the backup folder and the journal for Discard. True when every
    // path holds its earlier state.
    bool RollBack();

    // Removes the journal, then the backup folder: a crash between the two leaves a backup
    // without a journal, which the next start removes (DiscardLeftover). Succeeds when both
    // are gone.
    FileResult Discard();

    // At the start of an updater: a backup folder without a journal belongs to a cycle that
    // ended; it is removed.
    void DiscardLeftover();

    const std::string& Path() const { return m_strFolder; }

private:
    // The path relative to the program folder; "" for a path outside it or the cycle's own.
    std::string Relative(const std::string& path) const;

    std::string m_strProgramFolder;
    std::string m_strFolder;
    UpdateJournal& m_journal;
    ThreadChecker m_thread; // the UI thread
    std::mutex m_lock;
    bool m_bLoaded = false;
    std::set<std::string> m_setNoted; // relative paths in the journal
};
