#include "updater/app/ReleaseBackup.h"

#include <cstdio>

#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/FileSystemFlush.h"
#include "updater/app/HeldBackFolder.h"

ReleaseBackup::ReleaseBackup(std::string programFolder, UpdateJournal& journal)
    : m_strProgramFolder(std::move(programFolder)), m_strFolder(m_strProgramFolder + "/" + kFolderName),
      m_journal(journal)
{
}

std::string ReleaseBackup::Relative(const std::string& path) const
{
    const std::string prefix = m_strProgramFolder + "/";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size())
        return "";
    std::string relative = path.substr(prefix.size());
    for (const std::string& own : {std::string(kFolderName), std::string(HeldBackFolder::kFolderName)})
        if (relative == own || relative.compare(0, own.size() + 1, own + "/") == 0)
            return "";
    if (relative == UpdateJournal::kFileName)
        return "";
    return relative;
}

bool ReleaseBackup::Keep(const std::string& path)
{
    const std::string relative = Relative(path);
    if (relative.empty())
        return true; // the cycle's own files
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bLoaded) {
        // A cycle that takes over a kept backup knows what that one noted.
        for (const UpdateJournal::Entry& e : m_journal.Entries())
            m_setNoted.insert(e.path);
        m_bLoaded = true;
    }
    if (m_setNoted.count(relative))
        return true;

    // Folder levels the write will create, outermost first.
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        const std::string folder = relative.substr(0, slash);
        if (m_setNoted.count(folder) || FileOps::Exists(m_strProgramFolder + "/" + folder))
            continue;
        if (!m_journal.Append(UpdateJournal::Kind::AddedFolder, folder))
            return false;
        m_setNoted.insert(folder);
    }
    UpdateJournal::Kind kind = UpdateJournal::Kind::Added;
    if (FileOps::Exists(path)) {
        const std::string copy = m_strFolder + "/" + relative;
        bool ready = true;
        if (!FileOps::IsFolder(FileOps::ParentOf(copy))) {
            // New folder levels are on disk before the copy in them is.
            ready = FileOps::CreateFolderTree(FileOps::ParentOf(copy));
            for (std::string level = FileOps::ParentOf(copy); ready && level != m_strProgramFolder;
                 level = FileOps::ParentOf(level))
                ready = FileOps::SyncFolder(FileOps::ParentOf(level));
        }
        if (!ready || !FileOps::KeepCopy(path, copy)) {
            Diagnostics::Printf("cannot keep %s in %s", relative.c_str(), kFolderName);
            return false;
        }
        kind = UpdateJournal::Kind::Replaced;
    }
    if (!m_journal.Append(kind, relative))
        return false;
    m_setNoted.insert(relative);
    return true;
}

bool ReleaseBackup::RollBack()
{
    // Opened first, so that a write that fails on the way shows in the flush at the end.
    FileSystemFlush flush(m_strProgramFolder);
    const std::vector<UpdateJournal::Entry> entries = m_journal.Entries();
    bool complete = true;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        const std::string target = m_strProgramFolder + "/" + e->path;
        switch (e->kind) {
        case UpdateJournal::Kind::Replaced: {
            const std::string copy = m_strFolder + "/" + e->path;
            if (!FileOps::Exists(copy))
                break; // back already, or never replaced
            FileOps::CreateFolderTree(FileOps::ParentOf(target));
            // A rename: the kept file comes back as it was, with its own permission bits.
            if (std::rename(copy.c_str(), target.c_str()) != 0) {
                Diagnostics::Printf("cannot put %s back", e->path.c_str());
                complete = false;
            } else {
                Diagnostics::Printf("put back: %s", e->path.c_str());
            }
            break;
        }
        case UpdateJournal::Kind::Added:
            if (FileOps::Exists(target) && !FileOps::DeleteFile(target))
                complete = false;
            else
                Diagnostics::Printf("removed: %s", e->path.c_str());
            break;
        case UpdateJournal::Kind::AddedFolder:
            if (FileOps::IsFolder(target) && !FileOps::RemoveEmptyFolder(target))
                complete = false;
            break;
        }
    }
    if (!flush.Flush()) {
        // The kernel cannot vouch for the whole file system: each folder touched, one by one.
        for (const UpdateJournal::Entry& e : entries)
            if (!FileOps::SyncFolder(FileOps::ParentOf(m_strProgramFolder + "/" + e.path)) &&
                FileOps::IsFolder(FileOps::ParentOf(m_strProgramFolder + "/" + e.path))) {
                Diagnostics::Printf("the files put back could not be confirmed on disk");
                complete = false;
            }
    }
    return complete;
}

bool ReleaseBackup::Discard()
{
    bool removed = m_journal.Remove();
    if (removed)
        FileOps::DeleteTree(m_strFolder);
    std::lock_guard<std::mutex> lock(m_lock);
    m_setNoted.clear();
    m_bLoaded = false;
    return removed && !FileOps::Exists(m_strFolder);
}

void ReleaseBackup::DiscardLeftover()
{
    if (FileOps::Exists(m_strFolder) && m_journal.Read() == UpdateJournal::Phase::None) {
        Diagnostics::Printf("%s without a journal: removed", kFolderName);
        FileOps::DeleteTree(m_strFolder);
    }
}
