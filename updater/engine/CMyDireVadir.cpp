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

// Appends "\\" to a non-empty folder setting that does not already end with a separator.
std::string WithSeparator(std::string folder)
{
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder;
}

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
        engine->ReBuildLocal();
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
        engine->m_strKeptPassword = ftpPassword ? ftpPassword : "";
        engine->m_strKeptURLRoot = urlRoot ? urlRoot : "";
        std::string storedRoot = InternetUrl::WithoutCredentials(engine->m_strKeptURLRoot);
        engine->WriteConfig(ftpDownload, storedRoot.c_str(), localListFile, remoteListFile, downloadListFile,
                            folder, ftpUsername);
        engine->Init();
        engine->ReBuildLocal();
    }
    return engine;
}

CMyDireVadir::CMyDireVadir(const char* iniName, const char* folder)
{
    // EndThread and destruction cancel a fetch in progress.
    m_webGrab.SetStopFlag(&m_bStop);
    m_ftpGrab.SetStopFlag(&m_bStop);
    // Only the first 259 bytes of the folder argument count.
    std::string folderCopy = WithSeparator(std::string(folder ? folder : "").substr(0, 259));
    std::string root = ProgramPath::Folder();
    if (!root.empty()) {
        std::string localFolder = LocalPath::FromListName(folderCopy);
        if (!localFolder.empty())
            FileOps::CreateFolder(root + "/" + localFolder);
        m_strIniPath = root + "/" + localFolder + (iniName ? iniName : "");
    }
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

bool CMyDireVadir::WriteConfig(bool ftpDownload, const char* urlRoot, const char* localListFile,
                               const char* remoteListFile, const char* downloadListFile,
                               const char* folder, const char* ftpUsername)
{
    auto arg = [](const char* s) { return s ? s : ""; };
    // Each filled section text is limited to 1023 bytes.
    auto section = [](const char* name, const char* format, auto... values) {
        char text[1024];
        std::snprintf(text, sizeof text, format, values...);
        return std::string("[") + name + "]\r\n" + text;
    };
    std::string content =
        section("main", "FtpDownload = %d\r\n", ftpDownload ? 1 : 0) + "\r\n" +
        section("Http",
                "URLRoot\t\t\t= %s\r\nLocalListFile\t= %s\r\nRemoteListFile\t= %s\r\n"
                "DownloadListFile\t= %s\r\nLocalTempFolder\t= %s\r\n",
                arg(urlRoot), arg(localListFile), arg(remoteListFile), arg(downloadListFile), arg(folder)) +
        "\r\n" +
        section("Ftp",
                "FtpSite\t\t\t= %s\r\nFtpUsername\t\t= %s\r\nFtpPassword\t\t= %s\r\n"
                "LocalListFile\t\t= %s\r\nRemoteListFile\t\t= %s\r\nDownloadListFile\t= %s\r\n"
                "LocalTempFolder\t= %s\r\n",
                arg(urlRoot), arg(ftpUsername), "", arg(localListFile), arg(remoteListFile),
                arg(downloadListFile), arg(folder)) +
        "\r\n" + section("Loader", "LoadExe = CUpDate.exe\r\n");
    return FileOps::WriteReplacing(m_strIniPath, content.data(), content.size(), true);
}

void CMyDireVadir::Init()
{
    std::string exe = ProgramPath::FullPath();
    if (exe.empty())
        return;
    m_strExePath = exe;
    m_strLocalRootDir = FileOps::ParentOf(exe);
    LoadCfg();
}

int CMyDireVadir::LoadCfg()
{
    CCfgFile cfg;
    if (m_strIniPath.empty() || !cfg.Load(m_strIniPath.c_str()))
        return 0;
    CCfgSection* mainSection = cfg.FindSection("main");
    if (!mainSection)
        return 0;
    cfg.SetSection(mainSection);
    m_nFtpDownload = cfg.GetInt("FtpDownload");

    CCfgSection* transport = cfg.FindSection(m_nFtpDownload != 0 ? "Ftp" : "Http");
    if (!transport)
        return 0;
    cfg.SetSection(transport);
    m_strURLRoot = cfg.GetString("URLRoot");
    // The file holds the root without its credentials; those given to CreateInstance are
    // put back from memory.
    if (!m_strKeptURLRoot.empty() && InternetUrl::WithoutCredentials(m_strKeptURLRoot) == m_strURLRoot)
        m_strURLRoot = m_strKeptURLRoot;
    m_strLocalTempFolder = WithSeparator(cfg.GetString("LocalTempFolder"));
    if (m_nFtpDownload != 0) {
        m_strFtpSite = cfg.GetString("FtpSite");
        m_strFtpUsername = cfg.GetString("FtpUsername");
        m_strFtpPassword = cfg.GetString("FtpPassword");
        if (m_strFtpPassword.empty())
            m_strFtpPassword = m_strKeptPassword;
        m_ftpGrab.SetServer(m_strFtpSite, m_strFtpUsername, m_strFtpPassword);
    }
    std::string temp = LocalPath::FromListName(m_strLocalTempFolder);
    m_strLocalListPath = m_strLocalRootDir + "/" + temp + LocalPath::FromListName(cfg.GetString("LocalListFile"));
    m_strRemoteListUrl = RemoteLocation(cfg.GetString("RemoteListFile"));
    m_strDownloadListPath =
        m_strLocalRootDir + "/" + temp + LocalPath::FromListName(cfg.GetString("DownloadListFile"));

    CCfgSection* loader = cfg.FindSection("Loader");
    cfg.SetSection(loader);
    m_strLoadExe = loader ? cfg.GetString("LoadExe") : "";
    return 1;
}

int CMyDireVadir::GetDirectory()
{
    return ProcessLauncher::StartCommandLine(m_strLoadExe) ? 1 : 0;
}

void CMyDireVadir::Printf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_strLastMessage = text;
    Diagnostics::Output(text);
}

void CMyDireVadir::ClearTempFile()
{
    FileOps::DeleteFile(m_strIniPath);
    FileOps::DeleteFile(m_strDownloadListPath);
    FileOps::DeleteFile(m_strDownloadListPath + ListSignature::kSuffix);
}

int CMyDireVadir::AnalyseListFile(const std::string& path, std::vector<CFileDesc>& records)
{
    m_dwSizeTotal = 0;
    return ListFile::Read(path, records) ? 1 : 0;
}

void CMyDireVadir::RebuildIndex()
{
    m_localIndex.Clear();
    for (CFileDesc& record : m_vecLocal)
        m_localIndex.Insert(record.m_szFileName, &record);
}

int CMyDireVadir::ReBuildLocal()
{
    m_vecLocal.clear();
    m_localIndex.Clear();
    if (!AnalyseListFile(m_strLocalListPath, m_vecLocal)) {
        m_vecLocal.clear();
        return 0;
    }
    RebuildIndex();
    return 1;
}

bool CMyDireVadir::WithFtpConnection(const char* agent, const std::function<void()>& work)
{
    if (!m_ftpGrab.Connect(agent))
        return false;
    work();
    m_ftpGrab.Disconnect();
    return true;
}

int CMyDireVadir::GetRemoteListFile()
{
    int result = 0;
    auto fetch = [&] {
        DownloadFile list(m_strDownloadListPath);
        result = GetRemoteFile(m_strRemoteListUrl, list, nullptr) && list.Commit() ? 1 : 0;
        // The signature lies beside the list on the server.
        if (result && m_bVerifyList) {
            DownloadFile signature(m_strDownloadListPath + ListSignature::kSuffix);
            result = GetRemoteFile(m_strRemoteListUrl + ListSignature::kSuffix, signature, nullptr) &&
                             signature.Commit()
                         ? 1
                         : 0;
        }
    };
    if (m_nFtpDownload == 0)
        fetch();
    else
        WithFtpConnection("DireVadir配置文件", fetch);
    return result;
}

std::string CMyDireVadir::RemoteLocation(const std::string& listName) const
{
    if (m_nFtpDownload == 0)
        return m_strURLRoot + "/" + InternetUrl::EscapePath(LocalPath::FromListName(listName));
    return m_strURLRoot + "/" + LocalPath::FromListName(listName);
}

void CMyDireVadir::GetDownLoadStatus(tagDownLoadStatus* status) const
{
    if (status)
        *status = StatusRecords::Describe(m_nStatus.load(std::memory_order_relaxed), GetDownSize(), m_dwSizeTotal,
                                          m_nErrorNo.load(std::memory_order_relaxed));
}

bool CMyDireVadir::EnsureFolders(const std::string& path)
{
    if (path.empty())
        return false;
    // Every folder level in front of the file name; a level that exists as a file makes
    // the creation fail and the walk goes on, as the write that follows will then fail.
    std::string copy = path.substr(0, 1023);
    for (size_t pos = copy.find('/', 1); pos != std::string::npos; pos = copy.find('/', pos + 1)) {
        std::string level = copy.substr(0, pos);
        if (!FileOps::Exists(level) && FileOps::CreateFolder(level))
            m_vecMadeFolders.push_back(level);
    }
    return true;
}

void CMyDireVadir::RemoveMadeFolders()
{
    // Deeper levels were made after the levels above them.
    for (auto it = m_vecMadeFolders.rbegin(); it != m_vecMadeFolders.rend(); ++it)
        FileOps::RemoveEmptyFolder(*it); // fails, as it should, for a folder that still holds something
    m_vecMadeFolders.clear();
}

int CMyDireVadir::GetRemoteFile(const std::string& remote, DownloadFile& local, IStatusWindow* statusWindow)
{
    EnsureFolders(local.Target());
    const bool fetched =
        Fetcher().FetchFile(remote, local, statusWindow, reinterpret_cast<uint32_t*>(m_status.CurrentCounter()));
    m_runTimes.Lap(RunTimes::kTransfer);
    if (!fetched)
        return 0;
    // An empty HTTP body is no file: it is not counted.
    if (local.Size() == 0 && m_nFtpDownload == 0)
        return 1;
    m_nDownedFileNum.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

bool CMyDireVadir::DownLoadFileList()
{
    if (m_bRunning.load())
        return false; // the run of the last check is still going on
    if (m_hThread.joinable())
        m_hThread.join();
    // A new run: nothing of an earlier one on this engine carries over.
    m_nStatus.store(kReadingLists, std::memory_order_relaxed);
    m_nErrorNo.store(0, std::memory_order_relaxed);
    m_bStop.store(false);
    m_bAllOk = false;
    m_bPackTableLoaded = false;
    m_bListTimeToRecord = false;
    m_vecFailed.clear();
    m_vecNewRecords.clear();
    m_setInstalledFolders.clear();
    m_nDownedFileNum.store(0, std::memory_order_relaxed);
    m_vecNeed.clear();
    m_strListIdentity.clear();
    m_bListRefused = false;
    // Nothing fetched earlier (by a run that was cancelled or killed) may stand in for this
    // run's list.
    FileOps::DeleteFile(m_strDownloadListPath);
    FileOps::DeleteFile(m_strDownloadListPath + ListSignature::kSuffix);
    m_status.Clear();
    m_status.SetCurrent(m_strRemoteListUrl);
    m_status.Set(m_strRemoteListUrl.substr(0, 259), 0);

    m_runTimes.Start();
    bool listRead = LoadPublisherKey() && GetRemoteListFile() && VerifyRemoteList() &&
                    AnalyseListFile(m_strDownloadListPath, m_vecNeed);
    Diagnostics::Printf("list %s in %lld ms", listRead ? "fetched" : "not had", m_runTimes.TotalMs());
    if (listRead) {
        m_strListIdentity = m_bVerifyList ? "signed " + std::to_string(m_nListTime)
                                          : "sha256 " + FileDigest::Sha256Hex(m_strDownloadListPath);
        if (RefusedLists::Contains(m_strLocalListPath, m_strListIdentity)) {
            // A release whose client did not confirm that it runs is not installed again.
            Diagnostics::Printf("the list %s was refused: its client did not run; nothing is fetched",
                                m_strListIdentity.c_str());
            m_bListRefused = true;
            m_vecNeed.clear();
        }
        for (size_t i = 0; i < m_vecNeed.size();) {
            const CFileDesc& r = m_vecNeed[i];
            const CFileDesc* l = m_localIndex.Find(r.m_szFileName);
            bool upToDate = l && EqualNoCase(l->m_szFileName, r.m_szFileName) &&
                            EqualNoCase(l->m_szStamp, r.m_szStamp) && l->m_nFileSize == r.m_nFileSize;
            if (upToDate) {
                m_vecNeed.erase(m_vecNeed.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            m_status.Set(r.m_szFileName, r.m_nFileSize);
            ++i;
        }
        uint32_t total = 0;
        for (const CFileDesc& r : m_vecNeed)
            total += static_cast<uint32_t>(r.m_nFileSize);
        m_dwSizeTotal = total;
        // Any record that differs is work, also when the sizes total 0: a release that only
        // empties files must be installed like any other.
        if (!m_vecNeed.empty()) {
            Fetcher().SetDownSize(0); // the list's own bytes are not part of the progress
            return true;
        }
    } else {
        // Not "up to date": the caller must be able to report that the check failed.
        m_nErrorNo.store(kErrorListUnavailable, std::memory_order_relaxed);
        m_nStatus.store(kFailed, std::memory_order_relaxed);
    }
    ClearTempFile();
    return false;
}

std::string CMyDireVadir::DownloadFolder() const
{
    return m_strLocalRootDir + "/" + LocalPath::FromListName(m_strLocalTempFolder) + "downLoadFile/";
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
        self->m_bAllOk = false;
        end = kFailed;
    }
    self->RemoveMadeFolders();
    self->m_runTimes.Lap(RunTimes::kFinish);
    Diagnostics::Printf("run ended in %lld ms: %s", self->m_runTimes.TotalMs(), self->m_runTimes.Text().c_str());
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
    m_runTimes.Start();
    LoopEnd end = LoopEnd::EndedEarly; // no FTP connection: no file, status 5
    if (m_nFtpDownload == 0)
        end = Download();
    else
        WithFtpConnection("DireVadirMain", [&] { end = Download(); });

    if (end == LoopEnd::Stopped || m_bStop.load()) {
        ReleasePacks(); // stopped: nothing more is written, and the kind stays
        return kDownloading;
    }
    if (end == LoopEnd::Completed)
        FinishRun();
    else
        ReleasePacks();
    ClearTempFile();
    return m_bAllOk ? kFinished : kFailed;
}

CMyDireVadir::LoopEnd CMyDireVadir::Download()
{
    m_nStatus.store(kDownloading, std::memory_order_relaxed);
    m_vecNewRecords.clear();
    const std::string downloadFolder = DownloadFolder();

    // Fetched copies wait, and are installed a batch at a time once one flush of the file
    // system has put them all on disk: the disk writes the large ones while the network
    // transfers (their writing starts at commit), and a batch of small ones pays one journal
    // commit and one cache flush instead of one each. The flush is opened before the first
    // byte is written, so that it reports any write that fails.
    EnsureFolders(downloadFolder);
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

    for (const CFileDesc& r : m_vecNeed) {
        if (m_bStop.load())
            return LoopEnd::Stopped;
        m_status.SetCurrent(r.m_szFileName);

        // Every path in a record is outside input: it must stay inside its base folder.
        bool packed = r.m_nPackFlag == 1;
        if (!LocalPath::IsConfinedRelative(r.m_szFileName) || !LocalPath::IsConfinedRelative(r.m_szTargetPath) ||
            (packed && !LocalPath::IsConfinedRelative(r.m_szPackPath))) {
            Diagnostics::Printf("refused list record with an unsafe path: %s", r.m_szFileName);
            m_vecFailed.push_back(r);
            continue;
        }

        std::string remote = RemoteLocation(r.m_szFileName);
        std::string local = downloadFolder + LocalPath::FromListName(r.m_szFileName);
        // A name listed twice: its first copy is installed before the second replaces it.
        if (isWaiting(local) && !installWaiting())
            return LoopEnd::EndedEarly;
        if (!FetchWithRetries(r, remote, local)) {
            if (m_bStop.load())
                return LoopEnd::Stopped;
            m_vecFailed.push_back(r);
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
    m_runTimes.Lap(RunTimes::kWriting);
    if (onDisk)
        RecordAcceptedList();
    const InstallResult installed = onDisk ? InstallFile(r, local) : InstallResult::Failed;
    m_runTimes.Lap(RunTimes::kInstall);
    switch (installed) {
    case InstallResult::EndRun:
        return false;
    case InstallResult::Failed:
        FileOps::DeleteFile(local); // a copy that was not installed is not kept
        m_vecFailed.push_back(r);
        break;
    case InstallResult::Installed:
        UpdateRecord(r);
        break;
    case InstallResult::InPack:
        break;
    }
    return true;
}

bool CMyDireVadir::LoadPublisherKey()
{
    m_bVerifyList = false;
    const std::string path = m_strLocalRootDir + "/" + ListSignature::kPublicKeyName;
    if (!FileOps::Exists(path)) {
        Diagnostics::Printf("updates are not verified: there is no publisher's key %s", path.c_str());
        return true;
    }
    std::string error;
    if (!ListSignature::LoadPublicKey(path, m_publisherKey, error)) {
        // A key that is there but cannot be trusted must not turn into "not verified".
        Diagnostics::Printf("update refused: %s", error.c_str());
        return false;
    }
    m_bVerifyList = true;
    return true;
}

bool CMyDireVadir::VerifyRemoteList()
{
    if (!m_bVerifyList)
        return true;
    int64_t time = 0;
    std::string error;
    if (!ListSignature::Verify(m_strDownloadListPath, m_strDownloadListPath + ListSignature::kSuffix,
                               m_publisherKey, time, error)) {
        Diagnostics::Printf("update refused: %s", error.c_str());
        return false;
    }
    // A signed list carries no version: an older one, served again, would roll back.
    const std::string acceptedPath = m_strLocalListPath + kAcceptedTimeSuffix;
    std::vector<char> kept;
    int64_t accepted = FileOps::ReadAll(acceptedPath, kept) ? std::atoll(std::string(kept.begin(), kept.end()).c_str()) : 0;
    if (time < accepted) {
        Diagnostics::Printf("update refused: the list was published at %lld, before the newest one accepted (%lld)",
                            static_cast<long long>(time), static_cast<long long>(accepted));
        return false;
    }
    // Recorded by the run, once it installs something of the list; a check only asks.
    m_nListTime = time;
    m_bListTimeToRecord = time > accepted;
    return true;
}

bool CMyDireVadir::MayWrite(const std::string& path)
{
    if (!m_beforeWrite || m_beforeWrite(path))
        return true;
    Diagnostics::Printf("%s is not written: what it holds now could not be kept", path.c_str());
    return false;
}

void CMyDireVadir::RecordAcceptedList()
{
    if (!m_bListTimeToRecord)
        return;
    m_bListTimeToRecord = false;
    const std::string acceptedPath = m_strLocalListPath + kAcceptedTimeSuffix;
    if (!MayWrite(acceptedPath))
        return;
    std::string text = std::to_string(m_nListTime) + "\n";
    if (!FileOps::WriteReplacing(acceptedPath, text.data(), text.size()))
        Diagnostics::Printf("cannot record the list's time in %s", acceptedPath.c_str());
}

bool CMyDireVadir::FetchWithRetries(const CFileDesc& r, const std::string& remote, const std::string& local)
{
    DownloadFile download(local);
    for (int attempt = 0; attempt < 10 && !m_bStop.load(); ++attempt) {
        if (!GetRemoteFile(remote, download, nullptr))
            continue;
        // A copy of another length than the list says is a failed attempt.
        // With a signed list, the content must also be the one its record names.
        if (download.Size() != static_cast<uint32_t>(r.m_nFileSize) ||
            (m_bVerifyList && !EqualNoCase(download.Sha256Hex().c_str(), r.m_szStamp))) {
            download.Restart();
            continue;
        }
        // Not flushed here: the copy is put on disk, with its batch, before it is installed.
        const bool committed = download.Commit(ReplacingFile::Durability::Started);
        m_runTimes.Lap(RunTimes::kWriting);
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
    CFileDesc* l = m_localIndex.Find(r.m_szFileName);
    if (!l) {
        m_vecNewRecords.push_back(r);
        return;
    }
    *l = r;
    for (char* field : {l->m_szStamp, l->m_szPackName, l->m_szPackPath, l->m_szTargetPath, l->m_szFileName})
        field[259] = '\0';
}

CMyDireVadir::InstallResult CMyDireVadir::InstallPlain(const CFileDesc& r, const std::string& local)
{
    std::string destination = m_strLocalRootDir + "/" + LocalPath::FromListName(r.m_szTargetPath);
    if (!MayWrite(destination))
        return InstallResult::Failed;
    FileOps::CreateFolderTree(FileOps::ParentOf(destination));
    // A program the update adds must be runnable; a file it replaces keeps its own mode.
    if (!FileOps::Exists(destination))
        FileOps::MakeExecutableIfProgram(local);
    if (!FileOps::MoveReplacing(local, destination)) {
        Diagnostics::Printf("cannot put %s in place", r.m_szTargetPath);
        return InstallResult::Failed;
    }
    m_setInstalledFolders.insert(FileOps::ParentOf(destination));
    return InstallResult::Installed;
}

CMyDireVadir::InstallResult CMyDireVadir::InstallPacked(const CFileDesc& r, const std::string& local)
{
    if (!m_bPackTableLoaded) {
        if (!m_packTable.Load(m_strLocalRootDir + "/" + CPackTable::kFileName))
            Diagnostics::Printf("pack passwords unusable: %s", m_packTable.GetProblem().c_str());
        m_bPackTableLoaded = true;
    }
    const char* password = m_packTable.FindPassword(r.m_szPackName);
    if (!password) {
        // A pack the updater knows but has no password for cannot be updated: the file is
        // not installed. Any other name is not a pack of ours: the copy stays where it is.
        if (CPackTable::IsKnownPack(r.m_szPackName)) {
            Diagnostics::Printf("no password for the pack %s in %s", r.m_szPackName, CPackTable::kFileName);
            return InstallResult::Failed;
        }
        return InstallResult::Installed;
    }

    std::string packPath = m_strLocalRootDir + "/" + LocalPath::FromListName(r.m_szPackPath);
    auto pack = std::find_if(m_vecPacks.begin(), m_vecPacks.end(),
                             [&](const OpenPack& p) { return p.path == packPath; });
    if (pack == m_vecPacks.end()) {
        if (!MayWrite(packPath))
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
    if (m_vecFailed.empty())
        WritePacks();
    else
        ReleasePacks();

    m_vecLocal.insert(m_vecLocal.end(), m_vecNewRecords.begin(), m_vecNewRecords.end());
    m_vecNewRecords.clear();
    RebuildIndex();

    // The files' contents are on disk already; their names in the folders they were put in
    // get there now, once per folder, so that the list never claims what a power cut could
    // take back.
    for (const std::string& folder : m_setInstalledFolders)
        FileOps::SyncFolder(folder);
    m_setInstalledFolders.clear();

    // Written last: killed before this point, the list on disk claims less than is
    // installed, and the next run fetches the difference again.
    bool written = MayWrite(m_strLocalListPath) && ListFile::Write(m_strLocalListPath, m_vecLocal);
    if (m_vecFailed.empty()) {
        if (written) {
            Printf("新版列表文件覆盖成功.");
        } else {
            m_nErrorNo.store(1, std::memory_order_relaxed);
            Printf("新版列表文件覆盖该失败.");
        }
        m_bAllOk = true;
    } else if (m_nErrorNo.load(std::memory_order_relaxed) != kErrorPackNotWritten) {
        m_nErrorNo.store(1, std::memory_order_relaxed);
    }
    FileOps::DeleteFile(m_strDownloadListPath);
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
            m_vecFailed.insert(m_vecFailed.end(), pack.records.begin(), pack.records.end());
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
