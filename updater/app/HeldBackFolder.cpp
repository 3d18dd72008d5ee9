/*
 * Moves the held-back update files into the program folder, or deletes them along with the local
 * list so the next check fetches them again; failures are logged, not raised, and each operation
 * checks its thread.
 */
#include "updater/app/HeldBackFolder.h"

#include <filesystem>

#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/FileSystemFlush.h"

HeldBackFolder::HeldBackFolder(std::string programFolder)
    : m_strProgramFolder(std::move(programFolder)), m_strFolder(m_strProgramFolder + "/" + kFolderName)
{
}

bool HeldBackFolder::DiscardLeftover()
{
    QOR_CHECK_THREAD(m_thread);
    // No folder: nothing is removed and the local list stays.
    if (!FileOps::Exists(m_strFolder))
        return false;
    Diagnostics::Printf("%s left by an unfinished update: removed, the next check fetches again", kFolderName);
    Discard();
    return true;
}

bool HeldBackFolder::Install()
{
    QOR_CHECK_THREAD(m_thread);
    // Opened before the move, so that a write of it that fails shows in the flush after it.
    FileSystemFlush flush(m_strProgramFolder);
    const FileResult placed = FileOps::MoveTree(m_strFolder, m_strProgramFolder);
    // Files already placed stay; only the local list goes, so it does not claim the missing ones.
    if (!placed) {
        Diagnostics::Printf("not every file of %s could be put in place (%s); the local list is removed", kFolderName,
                            placed.Message().c_str());
        DeleteLocalList();
    }
    (void)FileOps::DeleteTree(m_strFolder); // what stays goes with the next start's DiscardLeftover
    if (FileResult flushed = flush.Flush(); !flushed)
        Diagnostics::Printf("the installed files could not be confirmed on disk: %s", flushed.Message().c_str());
    // A failed flush is only logged; the result reports placement alone.
    return static_cast<bool>(placed);
}

std::vector<std::string> HeldBackFolder::Targets() const
{
    QOR_CHECK_THREAD(m_thread);
    std::vector<std::string> targets;
    std::error_code ec;
    namespace fs = std::filesystem;
    // An error ends the walk quietly with the paths found so far; directories are skipped. E.g.
    // ZQ_Temp/bin/a.dll yields <program folder>/bin/a.dll.
    for (fs::recursive_directory_iterator it(m_strFolder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec))
            targets.push_back(m_strProgramFolder + "/" +
                              fs::path(it->path()).lexically_relative(m_strFolder).generic_string());
    return targets;
}

void HeldBackFolder::Discard()
{
    QOR_CHECK_THREAD(m_thread);
    if (FileResult removed = FileOps::DeleteTree(m_strFolder); !removed)
        Diagnostics::Printf("%s could not be removed: %s", kFolderName, removed.Message().c_str());
    // Runs even when the folder could not be deleted.
    DeleteLocalList();
}

void HeldBackFolder::DeleteLocalList()
{
    QOR_CHECK_THREAD(m_thread);
    if (FileResult removed = FileOps::DeleteFile(m_strProgramFolder + "/" + kLocalListName); !removed)
        Diagnostics::Printf("the local list could not be removed: %s", removed.Message().c_str());
}
