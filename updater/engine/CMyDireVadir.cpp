#include "updater/engine/CMyDireVadir.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/inet/InternetUrl.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileDigest.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/FileSystemFlush.h"
#include "platform/sys/LocalPath.h"
#include "platform/sys/ProcessLauncher.h"
#include "platform/sys/ProgramPath.h"
#include "platform/sys/ReplacingFile.h"
#include "updater/engine/CCfgFile.h"
#include "updater/engine/ListFile.h"
#include "updater/engine/ListSignature.h"
#include "updater/engine/RefusedLists.h"
#include "updater/transport/DownloadFile.h"
#include "updater/transport/LibInterface.h"

namespace {

// Fetched copies are installed in batches of at most this many files or bytes.
constexpr size_t kBatchFiles = 32;
constexpr uint64_t kBatchBytes = 16u * 1024u * 1024u;

bool EqualNoCase(const char* a, const char* b)
{
    return CNameTable<CFileDesc>::NamesEqual(a, b);
}

} // namespace

CMyDireVadir* CMyDireVadir::CreateInstance(const char* iniName, const char* folder)
{
    auto* engine = new (std::nothrow) CMyDireVadir(iniName, folder);
    if (engine) {
        engine->Init();
    }
    return engine;
}

CMyDireVadir* CMyDireVadir::CreateInstance(const char* iniName, bool ftpDownload, const char* urlRoot,
                                           const char* localListFile, const char* remoteListFile,
                                           const char* downloadListFile, const char* folder,
                                           const char* ftpUsername, const char* ftpPassword)
{
    auto* engine = new (std::nothrow) CMyDireVadir(iniName, folder);
    if (engine) {
        engine->m_config.Write(ftpDownload, urlRoot, localListFile, remoteListFile, downloadListFile, folder,
                               ftpUsername, ftpPassword);
        engine->Init();
    }
    return engine;
}

CMyDireVadir::CMyDireVadir(const char* iniName, const char* folder) : m_config(iniName, folder)
{
    // EndThread and destruction cancel a fetch in progress.
    m_webGrab.SetStopFlag(&m_bStop);
    m_ftpGrab.SetStopFlag(&m_bStop);
}

CMyDireVadir::~CMyDireVadir()
{
    m_bStop.store(true);
    if (m_hThread.joinable())
        m_hThread.join();
}

void CMyDireVadir::Release()
{
    delete this;
}

void CMyDireVadir::Init()
{
    if (m_config.Load() && m_config.UsesFtp())
        m_ftpGrab.SetServer(m_config.FtpSite(), m_config.FtpUsername(), m_config.FtpPassword());
    m_localList.Load(m_config.LocalListPath());
    m_run = NewRun(); // over the fetcher of the protocol loaded
}

std::unique_ptr<EngineRun> CMyDireVadir::NewRun()
{
    return std::make_unique<EngineRun>(EngineRun::EngineParts{m_config, Fetcher(), m_ftpGrab, m_status, m_nStatus,
                                                              m_nErrorNo, m_nDownedFileNum, m_bStop, m_beforeWrite});
}

void CMyDireVadir::ClearTempFile()
{
    FileOps::DeleteFile(m_config.IniPath());
    FileOps::DeleteFile(m_config.DownloadListPath());
    FileOps::DeleteFile(m_config.DownloadListPath() + ListSignature::kSuffix);
}

void CMyDireVadir::GetDownLoadStatus(tagDownLoadStatus* status) const
{
    if (status)
        *status = StatusRecords::Describe(m_nStatus.load(std::memory_order_relaxed), GetDownSize(), m_dwSizeTotal,
                                          m_nErrorNo.load(std::memory_order_relaxed));
}

bool CMyDireVadir::DownLoadFileList()
{
    if (m_bRunning.load())
        return false; // the run of the last check is still going on
    if (m_hThread.joinable())
        m_hThread.join();
    // A new run: nothing of an earlier one on this engine carries over.
    m_run = NewRun();
    m_nStatus.store(kReadingLists, std::memory_order_relaxed);
    m_nErrorNo.store(0, std::memory_order_relaxed);
    m_bStop.store(false);
    m_nDownedFileNum.store(0, std::memory_order_relaxed);
    m_dwSizeTotal = 0;
    m_status.Clear();
    m_status.SetCurrent(m_config.RemoteListUrl());
    m_status.Set(m_config.RemoteListUrl().substr(0, 259), 0);

    if (!ListCheck(*m_run).Run(m_localList)) {
        // Not "up to date": the caller must be able to report that the check failed.
        m_nErrorNo.store(kErrorListUnavailable, std::memory_order_relaxed);
        m_nStatus.store(kFailed, std::memory_order_relaxed);
        ClearTempFile();
        return false;
    }
    uint32_t total = 0;
    for (const CFileDesc& r : m_run->need) {
        m_status.Set(r.m_szFileName, r.m_nFileSize);
        total += static_cast<uint32_t>(r.m_nFileSize);
    }
    m_dwSizeTotal = total;
    // Any record that differs is work, also when the sizes total 0: a release that only
    // empties files must be installed like any other.
    if (m_run->need.empty()) {
        ClearTempFile();
        return false;
    }
    Fetcher().SetDownSize(0); // the list's own bytes are not part of the progress
    return true;
}

int CMyDireVadir::BeginDown()
{
    if (m_bRunning.load())
        return 0;
    if (m_hThread.joinable())
        m_hThread.join();
    m_webGrab.OpenSession(nullptr);
    m_bRunning.store(true);
    try {
        m_hThread = std::thread(&CMyDireVadir::StartDownLoadThread, this);
    } catch (const std::system_error&) {
        m_bRunning.store(false);
        m_nStatus.store(kFailed, std::memory_order_relaxed);
        return 0;
    }
    return 1;
}

void CMyDireVadir::EndThread()
{
    m_bStop.store(true);
    if (m_hThread.joinable())
        m_hThread.join();
}

void CMyDireVadir::StartDownLoadThread(void* engine)
{
    auto* self = static_cast<CMyDireVadir*>(engine);
    int32_t end;
    try {
        end = self->RunThread();
    } catch (...) {
        // Nothing may leave the thread; a run that breaks off this way has failed.
        self->ReleasePacks();
        self->m_run->allOk = false;
        end = kFailed;
    }
    self->m_run->RemoveMadeFolders();
    self->m_run->times.Lap(RunTimes::kFinish);
    Diagnostics::Printf("run ended in %lld ms: %s", self->m_run->times.TotalMs(), self->m_run->times.Text().c_str());
    // The final kind is the last thing a run writes: a caller that sees it finds everything
    // else done.
    if (end != kDownloading)
        self->m_nStatus.store(end, std::memory_order_relaxed);
    self->m_bRunning.store(false);
    if (end != kDownloading && self->m_runEnded)
        self->m_runEnded();
}

int32_t CMyDireVadir::RunThread()
{
    m_run->times.Start();
    LoopEnd end = LoopEnd::EndedEarly; // no FTP connection: no file, status 5
    m_run->WithConnection("DireVadirMain", [&] { end = Download(); });

    if (end == LoopEnd::Stopped || m_bStop.load()) {
        ReleasePacks(); // stopped: nothing more is written, and the kind stays
        return kDownloading;
    }
    if (end == LoopEnd::Completed)
        FinishRun();
    else
        ReleasePacks();
    ClearTempFile();
    return m_run->allOk ? kFinished : kFailed;
}

CMyDireVadir::LoopEnd CMyDireVadir::Download()
{
    m_nStatus.store(kDownloading, std::memory_order_relaxed);
    m_run->newRecords.clear();
    const std::string downloadFolder = m_config.DownloadFolder();

    // Fetched copies wait, and are installed a batch at a time once one flush of the file
    // system has put them all on disk: the disk writes the large ones while the network
    // transfers (their writing starts at commit), and a batch of small ones pays one journal
    // commit and one cache flush instead of one each. The flush is opened before the first
    // byte is written, so that it reports any write that fails.
    m_run->EnsureFolders(downloadFolder);
    FileSystemFlush flush(downloadFolder);
    struct Fetched
    {
        const CFileDesc* record;
        std::string local;
    };
    std::vector<Fetched> waiting;
    uint64_t waitingBytes = 0;
    auto installWaiting = [&] {
        // When the flush cannot vouch for the batch, each copy is flushed on its own.
        const bool allOnDisk = !waiting.empty() && flush.Flush();
        bool goOn = true;
        for (size_t i = 0; i < waiting.size() && goOn; ++i)
            goOn = InstallFetched(*waiting[i].record, waiting[i].local, allOnDisk);
        waiting.clear();
        waitingBytes = 0;
        return goOn;
    };
    auto isWaiting = [&](const std::string& local) {
        return std::any_of(waiting.begin(), waiting.end(), [&](const Fetched& f) { return f.local == local; });
    };

    for (const CFileDesc& r : m_run->need) {
        if (m_bStop.load())
            return LoopEnd::Stopped;
        m_status.SetCurrent(r.m_szFileName);

        // Every path in a record is outside input: it must stay inside its base folder.
        bool packed = r.m_nPackFlag == 1;
        if (!LocalPath::IsConfinedRelative(r.m_szFileName) || !LocalPath::IsConfinedRelative(r.m_szTargetPath) ||
            (packed && !LocalPath::IsConfinedRelative(r.m_szPackPath))) {
            Diagnostics::Printf("refused list record with an unsafe path: %s", r.m_szFileName);
            m_run->failed.push_back(r);
            continue;
        }

        std::string remote = m_config.RemoteLocation(r.m_szFileName);
        std::string local = downloadFolder + LocalPath::FromListName(r.m_szFileName);
        // A name listed twice: its first copy is installed before the second replaces it.
        if (isWaiting(local) && !installWaiting())
            return LoopEnd::EndedEarly;
        if (!FetchWithRetries(r, remote, local)) {
            if (m_bStop.load())
                return LoopEnd::Stopped;
            m_run->failed.push_back(r);
            continue;
        }
        if (m_bStop.load())
            return LoopEnd::Stopped;
        waiting.push_back(Fetched{&r, local});
        waitingBytes += static_cast<uint32_t>(r.m_nFileSize);
        if ((waiting.size() >= kBatchFiles || waitingBytes >= kBatchBytes) && !installWaiting())
            return LoopEnd::EndedEarly;
    }
    if (m_bStop.load())
        return LoopEnd::Stopped;
    return installWaiting() ? LoopEnd::Completed : LoopEnd::EndedEarly;
}

bool CMyDireVadir::InstallFetched(const CFileDesc& r, const std::string& local, bool onDiskAlready)
{
    // Nothing is put in place before it is on disk.
    const bool onDisk = onDiskAlready || FileOps::SyncFile(local);
    m_run->times.Lap(RunTimes::kWriting);
    if (onDisk)
        ListCheck::RecordAccepted(*m_run);
    const InstallResult installed = onDisk ? InstallFile(r, local) : InstallResult::Failed;
    m_run->times.Lap(RunTimes::kInstall);
    switch (installed) {
    case InstallResult::EndRun:
        return false;
    case InstallResult::Failed:
        FileOps::DeleteFile(local); // a copy that was not installed is not kept
        m_run->failed.push_back(r);
        break;
    case InstallResult::Installed:
        UpdateRecord(r);
        break;
    case InstallResult::InPack:
        break;
    }
    return true;
}

bool CMyDireVadir::FetchWithRetries(const CFileDesc& r, const std::string& remote, const std::string& local)
{
    DownloadFile download(local);
    for (int attempt = 0; attempt < 10 && !m_bStop.load(); ++attempt) {
        if (!m_run->FetchOnce(remote, download))
            continue;
        // A copy of another length than the list says is a failed attempt.
        // With a signed list, the content must also be the one its record names.
        if (download.Size() != static_cast<uint32_t>(r.m_nFileSize) ||
            (m_run->verifyList && !EqualNoCase(download.Sha256Hex().c_str(), r.m_szStamp))) {
            download.Restart();
            continue;
        }
        // Not flushed here: the copy is put on disk, with its batch, before it is installed.
        const bool committed = download.Commit(ReplacingFile::Durability::Started);
        m_run->times.Lap(RunTimes::kWriting);
        if (committed) {
            Diagnostics::Printf("fetched %s: %llu bytes, SHA-256 %s", r.m_szFileName,
                                static_cast<unsigned long long>(download.Size()), download.Sha256Hex().c_str());
            return true;
        }
    }
    return false;
}

CMyDireVadir::InstallResult CMyDireVadir::InstallFile(const CFileDesc& r, const std::string& local)
{
    return r.m_nPackFlag == 1 ? InstallPacked(r, local) : InstallPlain(r, local);
}

void CMyDireVadir::UpdateRecord(const CFileDesc& r)
{
    if (!m_localList.Replace(r))
        m_run->newRecords.push_back(r);
}

CMyDireVadir::InstallResult CMyDireVadir::InstallPlain(const CFileDesc& r, const std::string& local)
{
    std::string destination = m_config.LocalRootDir() + "/" + LocalPath::FromListName(r.m_szTargetPath);
    if (!m_run->MayWrite(destination))
        return InstallResult::Failed;
    FileOps::CreateFolderTree(FileOps::ParentOf(destination));
    // A program the update adds must be runnable; a file it replaces keeps its own mode.
    if (!FileOps::Exists(destination))
        FileOps::MakeExecutableIfProgram(local);
    if (!FileOps::MoveReplacing(local, destination)) {
        Diagnostics::Printf("cannot put %s in place", r.m_szTargetPath);
        return InstallResult::Failed;
    }
    m_run->installedFolders.insert(FileOps::ParentOf(destination));
    return InstallResult::Installed;
}

CMyDireVadir::InstallResult CMyDireVadir::InstallPacked(const CFileDesc& r, const std::string& local)
{
    if (!m_run->packTableLoaded) {
        if (!m_run->packTable.Load(m_config.LocalRootDir() + "/" + CPackTable::kFileName))
            Diagnostics::Printf("pack passwords unusable: %s", m_run->packTable.GetProblem().c_str());
        m_run->packTableLoaded = true;
    }
    const char* password = m_run->packTable.FindPassword(r.m_szPackName);
    if (!password) {
        // A pack the updater knows but has no password for cannot be updated: the file is
        // not installed. Any other name is not a pack of ours: the copy stays where it is.
        if (CPackTable::IsKnownPack(r.m_szPackName)) {
            Diagnostics::Printf("no password for the pack %s in %s", r.m_szPackName, CPackTable::kFileName);
            return InstallResult::Failed;
        }
        return InstallResult::Installed;
    }

    std::string packPath = m_config.LocalRootDir() + "/" + LocalPath::FromListName(r.m_szPackPath);
    auto pack = std::find_if(m_vecPacks.begin(), m_vecPacks.end(),
                             [&](const OpenPack& p) { return p.path == packPath; });
    if (pack == m_vecPacks.end()) {
        if (!m_run->MayWrite(packPath))
            return InstallResult::Failed;
        // A new pack's folder is made now, so that its rebuilt archive can be written there.
        FileOps::CreateFolderTree(FileOps::ParentOf(packPath));
        PackHandle nZip(OpenZip(packPath.c_str(), password));
        if (!nZip)
            Diagnostics::Printf("the pack %s is damaged or cannot be read; it is kept as it is", packPath.c_str());
        m_vecPacks.push_back(OpenPack{std::move(nZip), packPath, {}, 0});
        pack = m_vecPacks.end() - 1;
    }
    if (!pack->nZip)
        return InstallResult::Failed; // its files wait until the pack is mended

    std::vector<char> bytes;
    if (!FileOps::ReadAll(local, bytes)) {
        std::printf("open file is error\n!");
        std::fflush(stdout);
        return InstallResult::EndRun;
    }
    if (!bytes.empty()) {
        AddZipFile(pack->nZip.get(), r.m_szTargetPath, bytes.data(), static_cast<uint32_t>(bytes.size()));
        ++pack->entries;
    }
    pack->records.push_back(r);
    FileOps::DeleteFile(local);
    return InstallResult::InPack;
}

void CMyDireVadir::FinishRun()
{
    // Packs are written only when every file arrived; otherwise they stay as they are, and
    // so do the records of the files meant for them.
    if (m_run->failed.empty())
        WritePacks();
    else
        ReleasePacks();

    m_localList.Append(m_run->newRecords);
    m_run->newRecords.clear();

    // The files' contents are on disk already; their names in the folders they were put in
    // get there now, once per folder, so that the list never claims what a power cut could
    // take back.
    for (const std::string& folder : m_run->installedFolders)
        FileOps::SyncFolder(folder);
    m_run->installedFolders.clear();

    // Written last: killed before this point, the list on disk claims less than is
    // installed, and the next run fetches the difference again.
    bool written = m_run->MayWrite(m_config.LocalListPath()) && m_localList.Write(m_config.LocalListPath());
    if (m_run->failed.empty()) {
        if (written) {
            Diagnostics::Output("新版列表文件覆盖成功.");
        } else {
            m_nErrorNo.store(1, std::memory_order_relaxed);
            Diagnostics::Output("新版列表文件覆盖该失败.");
        }
        m_run->allOk = true;
    } else if (m_nErrorNo.load(std::memory_order_relaxed) != kErrorPackNotWritten) {
        m_nErrorNo.store(1, std::memory_order_relaxed);
    }
    FileOps::DeleteFile(m_config.DownloadListPath());
}

void CMyDireVadir::WritePacks()
{
    for (OpenPack& pack : m_vecPacks) {
        if (!pack.nZip)
            continue;
        bool written = true;
        if (pack.entries > 0) {
            m_nStatus.store(kPacking, std::memory_order_relaxed);
            written = RebuildZip(pack.nZip.get());
            CloseZip(pack.nZip.release(), written);
        }
        pack.nZip.reset(); // nothing new for it: the pack stays as it is
        if (!written) {
            // The pack still holds its old entries: its files are not installed.
            Diagnostics::Printf("cannot rebuild the pack %s", pack.path.c_str());
            m_nErrorNo.store(kErrorPackNotWritten, std::memory_order_relaxed);
            m_run->failed.insert(m_run->failed.end(), pack.records.begin(), pack.records.end());
            continue;
        }
        for (const CFileDesc& r : pack.records)
            UpdateRecord(r);
    }
    m_vecPacks.clear();
}

void CMyDireVadir::ReleasePacks()
{
    m_vecPacks.clear(); // each pack closes unchanged
}

void CMyDireVadir::DelDir(const std::string& path)
{
    FileOps::DeleteTree(path);
}
