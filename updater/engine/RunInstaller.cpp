#include "updater/engine/RunInstaller.h"

#include <algorithm>
#include <cstdio>

#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/LocalPath.h"
#include "updater/engine/EngineConfig.h"
#include "updater/engine/EngineLog.h"
#include "updater/engine/EngineRun.h"
#include "updater/engine/LocalList.h"
#include "updater/engine/StatusRecords.h"
#include "updater/transport/CPackTable.h"

RunInstaller::Result RunInstaller::Install(const CFileDesc& r, const std::string& local)
{
    QOR_CHECK_THREAD(m_thread);
    return r.m_nPackFlag == 1 ? InstallPacked(r, local) : InstallPlain(r, local);
}

void RunInstaller::Record(const CFileDesc& r)
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_local.Replace(r))
        m_run.newRecords.push_back(r);
}

RunInstaller::Result RunInstaller::InstallPlain(const CFileDesc& r, const std::string& local)
{
    std::string destination = m_run.engine.config.LocalRootDir() + "/" + LocalPath::FromListName(r.m_szTargetPath);
    if (!m_run.MayWrite(destination))
        return Result::Failed;
    FileResult placed = FileOps::CreateFolderTree(FileOps::ParentOf(destination));
    // A program the update adds must be runnable; a file it replaces keeps its own mode.
    if (placed && !FileOps::Exists(destination)) {
        const FileResult runnable = FileOps::MakeExecutableIfProgram(local);
        if (!runnable && runnable.Errno() != 0) // not "not a program"
            Diagnostics::Printf("cannot make %s runnable: %s", r.m_szTargetPath, runnable.Message().c_str());
    }
    if (placed)
        placed = FileOps::MoveReplacing(local, destination);
    if (!placed) {
        Diagnostics::Printf("cannot put %s%s%s", r.m_szTargetPath, EngineLog::kNotInPlace, placed.Message().c_str());
        return Result::Failed;
    }
    m_run.installedFolders.insert(FileOps::ParentOf(destination));
    return Result::Installed;
}

RunInstaller::Result RunInstaller::InstallPacked(const CFileDesc& r, const std::string& local)
{
    const std::string& root = m_run.engine.config.LocalRootDir();
    if (!m_run.packTableLoaded) {
        if (!m_run.packTable.Load(root + "/" + CPackTable::kFileName))
            Diagnostics::Printf("pack passwords unusable: %s", m_run.packTable.GetProblem().c_str());
        m_run.packTableLoaded = true;
    }
    const char* password = m_run.packTable.FindPassword(r.m_szPackName);
    if (!password) {
        // A pack the updater knows but has no password for cannot be updated: the file is
        // not installed. Any other name is not a pack of ours: the copy stays where it is.
        if (CPackTable::IsKnownPack(r.m_szPackName)) {
            Diagnostics::Printf("no password for the pack %s in %s", r.m_szPackName, CPackTable::kFileName);
            return Result::Failed;
        }
        return Result::Installed;
    }

    std::string packPath = root + "/" + LocalPath::FromListName(r.m_szPackPath);
    auto pack = std::find_if(m_packs.begin(), m_packs.end(), [&](const OpenPack& p) { return p.path == packPath; });
    if (pack == m_packs.end()) {
        if (!m_run.MayWrite(packPath))
            return Result::Failed;
        // A new pack's folder is made now, so that its rebuilt archive can be written there.
        if (FileResult made = FileOps::CreateFolderTree(FileOps::ParentOf(packPath)); !made)
            Diagnostics::Printf("cannot make the folder of the pack %s: %s", packPath.c_str(), made.Message().c_str());
        PackHandle nZip(OpenZip(packPath.c_str(), password));
        if (!nZip)
            Diagnostics::Printf("the pack %s is damaged or cannot be read; it is kept as it is", packPath.c_str());
        m_packs.push_back(OpenPack{std::move(nZip), packPath, {}, 0});
        pack = m_packs.end() - 1;
    }
    if (!pack->nZip)
        return Result::Failed; // its files wait until the pack is mended

    std::vector<char> bytes;
    if (FileResult read = FileOps::ReadAll(local, bytes); !read) {
        Diagnostics::Printf("cannot read the fetched %s: %s", local.c_str(), read.Message().c_str());
        std::printf("open file is error\n!");
        std::fflush(stdout);
        return Result::EndRun;
    }
    if (!bytes.empty()) {
        AddZipFile(pack->nZip.get(), r.m_szTargetPath, bytes.data(), static_cast<uint32_t>(bytes.size()));
        ++pack->entries;
    }
    pack->records.push_back(r);
    (void)FileOps::DeleteFile(local); // in the pack now
    return Result::InPack;
}

void RunInstaller::Finish()
{
    QOR_CHECK_THREAD(m_thread);
    // Packs are written only when every file arrived; otherwise they stay as they are, and
    // so do the records of the files meant for them.
    if (m_run.failed.empty())
        WritePacks();
    else
        ReleasePacks();

    m_local.Append(m_run.newRecords);
    m_run.newRecords.clear();

    // The files' contents are on disk already; their names in the folders they were put in
    // get there now, once per folder, so that the list never claims what a power cut could
    // take back.
    for (const std::string& folder : m_run.installedFolders)
        if (FileResult synced = FileOps::SyncFolder(folder); !synced)
            Diagnostics::Printf("cannot put the entries of %s on disk: %s", folder.c_str(), synced.Message().c_str());
    m_run.installedFolders.clear();

    // Written last: killed before this point, the list on disk claims less than is
    // installed, and the next run fetches the difference again.
    const EngineConfig& config = m_run.engine.config;
    std::atomic<int32_t>& errorNo = m_run.engine.errorNo;
    bool written = m_run.MayWrite(config.LocalListPath());
    if (written) {
        const FileResult result = m_local.Write(config.LocalListPath());
        if (!result)
            Diagnostics::Printf("cannot write %s: %s", config.LocalListPath().c_str(), result.Message().c_str());
        written = static_cast<bool>(result);
    }
    if (m_run.failed.empty()) {
        if (written) {
            Diagnostics::Output("新版列表文件覆盖成功.");
        } else {
            errorNo.store(kErrorNotInstalled, std::memory_order_relaxed);
            Diagnostics::Output("新版列表文件覆盖该失败.");
        }
        m_run.allOk = true;
    } else if (errorNo.load(std::memory_order_relaxed) != kErrorPackNotWritten) {
        errorNo.store(kErrorNotInstalled, std::memory_order_relaxed);
    }
    (void)FileOps::DeleteFile(config.DownloadListPath());
}

void RunInstaller::WritePacks()
{
    for (OpenPack& pack : m_packs) {
        if (!pack.nZip)
            continue;
        bool written = true;
        if (pack.entries > 0) {
            m_run.engine.kind.store(StatusRecords::kPacking, std::memory_order_relaxed);
            written = RebuildZip(pack.nZip.get());
            CloseZip(pack.nZip.release(), written);
        }
        pack.nZip.reset(); // nothing new for it: the pack stays as it is
        if (!written) {
            // The pack still holds its old entries: its files are not installed.
            Diagnostics::Printf("cannot rebuild the pack %s", pack.path.c_str());
            m_run.engine.errorNo.store(kErrorPackNotWritten, std::memory_order_relaxed);
            m_run.failed.insert(m_run.failed.end(), pack.records.begin(), pack.records.end());
            continue;
        }
        for (const CFileDesc& r : pack.records)
            Record(r);
    }
    m_packs.clear();
}
