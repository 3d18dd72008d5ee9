#include "updater/app/ReleaseBackup.h"

#include <cstdio>
#include <optional>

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
    return KeepAll({path});
}

bool ReleaseBackup::KeepAll(const std::vector<std::string>& paths)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bLoaded) {
        // A cycle that takes over a kept backup knows what that one noted.
        for (const UpdateJournal::Entry& e : m_journal.Entries())
            m_setNoted.insert(e.path);
        m_bLoaded = true;
    }
    // For many files, one flush of the file system puts them all on disk; it is opened first,
    // so that a write that fails on the way shows in it. One file (the download run keeps
    // them one by one) is flushed alone, which leaves the run's own writes to its batches.
    std::optional<FileSystemFlush> flush;
    if (paths.size() > 1)
        flush.emplace(m_strProgramFolder);
    std::vector<UpdateJournal::Entry> entries;
    std::set<std::string> noted = m_setNoted;
    std::set<std::string> syncFolders; // folders whose entries changed: the copies' and new levels' parents
    for (const std::string& path : paths) {
        const std::string relative = Relative(path);
        if (relative.empty() || noted.count(relative))
            continue; // the cycle's own files, or kept already
        // Folder levels the write will create, outermost first.
        for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
            const std::string folder = relative.substr(0, slash);
            if (noted.count(folder) || FileOps::Exists(m_strProgramFolder + "/" + folder))
                continue;
            entries.push_back({UpdateJournal::Kind::AddedFolder, folder});
            noted.insert(folder);
        }
        UpdateJournal::Kind kind = UpdateJournal::Kind::Added;
        if (FileOps::Exists(path)) {
            const std::string copy = m_strFolder + "/" + relative;
            syncFolders.insert(FileOps::ParentOf(copy));
            for (std::string level = FileOps::ParentOf(copy); level != m_strProgramFolder && !FileOps::IsFolder(level);
                 level = FileOps::ParentOf(level))
                syncFolders.insert(FileOps::ParentOf(level));
            FileResult kept = FileOps::CreateFolderTree(FileOps::ParentOf(copy));
            if (kept)
                kept = FileOps::KeepCopy(path, copy, false);
            if (!kept) {
                Diagnostics::Printf("cannot keep %s in %s: %s", relative.c_str(), kFolderName, kept.Message().c_str());
                return false;
            }
            kind = UpdateJournal::Kind::Replaced;
        }
        entries.push_back({kind, relative});
        noted.insert(relative);
    }
    if (entries.empty())
        return true;
    // The copies and their folders are on disk before the journal announces them: one flush
    // of the file system, or each file and folder (one file, or a kernel that cannot vouch
    // for the whole file system).
    if (!syncFolders.empty() && !(flush && flush->Flush())) {
        auto onDisk = [](const FileResult& synced, const std::string& path) {
            if (!synced)
                Diagnostics::Printf("cannot put %s on disk: %s", path.c_str(), synced.Message().c_str());
            return static_cast<bool>(synced);
        };
        for (const UpdateJournal::Entry& e : entries)
            if (e.kind == UpdateJournal::Kind::Replaced &&
                !onDisk(FileOps::SyncFile(m_strFolder + "/" + e.path), m_strFolder + "/" + e.path))
                return false;
        for (const std::string& folder : syncFolders)
            if (!onDisk(FileOps::SyncFolder(folder), folder))
                return false;
    }
    if (FileResult appended = m_journal.Append(entries); !appended) {
        Diagnostics::Printf("%s could not be written: %s", UpdateJournal::kFileName, appended.Message().c_str());
        return false;
    }
    m_setNoted = std::move(noted);
    return true;
}

bool ReleaseBackup::RollBack()
{
    QOR_CHECK_THREAD(m_thread);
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
            // A folder that cannot be made shows as the reason the rename fails.
            (void)FileOps::CreateFolderTree(FileOps::ParentOf(target));
            // A rename: the kept file comes back as it was, with its own permission bits.
            if (std::rename(copy.c_str(), target.c_str()) != 0) {
                Diagnostics::Printf("cannot put %s back: %s", e->path.c_str(), FileResult::FromErrno().Message().c_str());
                complete = false;
            } else {
                Diagnostics::Printf("put back: %s", e->path.c_str());
            }
            break;
        }
        case UpdateJournal::Kind::Added: {
            const FileResult removed = FileOps::Exists(target) ? FileOps::DeleteFile(target) : FileResult();
            if (removed) {
                Diagnostics::Printf("removed: %s", e->path.c_str());
            } else {
                Diagnostics::Printf("cannot remove %s: %s", e->path.c_str(), removed.Message().c_str());
                complete = false;
            }
            break;
        }
        case UpdateJournal::Kind::AddedFolder:
            if (FileOps::IsFolder(target)) {
                if (FileResult removed = FileOps::RemoveEmptyFolder(target); !removed) {
                    Diagnostics::Printf("cannot remove the folder %s: %s", e->path.c_str(), removed.Message().c_str());
                    complete = false;
                }
            }
            break;
        }
    }
    if (!flush.Flush()) {
        // The kernel cannot vouch for the whole file system: each folder touched, one by one.
        for (const UpdateJournal::Entry& e : entries)
            if (const std::string folder = FileOps::ParentOf(m_strProgramFolder + "/" + e.path);
                FileOps::IsFolder(folder)) {
                if (FileResult synced = FileOps::SyncFolder(folder); !synced) {
                    Diagnostics::Printf("the files put back could not be confirmed on disk: %s",
                                        synced.Message().c_str());
                    complete = false;
                }
            }
    }
    return complete;
}

FileResult ReleaseBackup::Discard()
{
    QOR_CHECK_THREAD(m_thread);
    FileResult removed = m_journal.Remove();
    if (removed)
        removed = FileOps::DeleteTree(m_strFolder);
    std::lock_guard<std::mutex> lock(m_lock);
    m_setNoted.clear();
    m_bLoaded = false;
    return removed;
}

void ReleaseBackup::DiscardLeftover()
{
    QOR_CHECK_THREAD(m_thread);
    if (FileOps::Exists(m_strFolder) && m_journal.Read() == UpdateJournal::Phase::None) {
        Diagnostics::Printf("%s without a journal: removed", kFolderName);
        if (FileResult removed = FileOps::DeleteTree(m_strFolder); !removed)
            Diagnostics::Printf("%s could not be removed: %s", kFolderName, removed.Message().c_str());
    }
}
