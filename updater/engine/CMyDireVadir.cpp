#include "updater/engine/CMyDireVadir.h"

#include <new>
#include <system_error>

#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "updater/engine/DownloadLoop.h"
#include "updater/engine/EngineLog.h"
#include "updater/engine/ListSignature.h"

CMyDireVadir* CMyDireVadir::CreateInstance(const char* iniName, const char* folder)
{
    auto* engine = new (std::nothrow) CMyDireVadir(iniName, folder);
    if (engine)
        engine->Init();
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
    QOR_CHECK_THREAD(m_thread); // bound to the caller's thread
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
    QOR_CHECK_THREAD(m_thread);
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
    (void)FileOps::DeleteFile(m_config.IniPath());
    (void)FileOps::DeleteFile(m_config.DownloadListPath());
    (void)FileOps::DeleteFile(m_config.DownloadListPath() + ListSignature::kSuffix);
}

void CMyDireVadir::GetDownLoadStatus(tagDownLoadStatus* status) const
{
    if (status)
        *status = StatusRecords::Describe(m_nStatus.load(std::memory_order_relaxed), GetDownSize(), m_dwSizeTotal,
                                          m_nErrorNo.load(std::memory_order_relaxed));
}

bool CMyDireVadir::DownLoadFileList()
{
    QOR_CHECK_THREAD(m_thread);
    if (m_bRunning.load())
        return false; // the run of the last check is still going on
    JoinRun();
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
    QOR_CHECK_THREAD(m_thread);
    if (m_bRunning.load())
        return 0;
    JoinRun();
    m_webGrab.OpenSession(nullptr);
    // From here the run and the fetcher are the download thread's.
    m_run->HandOver();
    Fetcher().HandOver();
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
    QOR_CHECK_THREAD(m_thread);
    m_bStop.store(true);
    JoinRun();
}

void CMyDireVadir::JoinRun()
{
    if (!m_hThread.joinable())
        return;
    m_hThread.join();
    Fetcher().HandOver();
}

void CMyDireVadir::StartDownLoadThread(void* engine)
{
    auto* self = static_cast<CMyDireVadir*>(engine);
    int32_t end;
    try {
        end = self->RunThread();
    } catch (...) {
        // Nothing may leave the thread; a run that breaks off this way has failed (its packs
        // were closed unchanged on the way out).
        self->m_run->allOk = false;
        end = kFailed;
    }
    self->m_run->RemoveMadeFolders();
    self->m_run->times.Lap(RunTimes::kFinish);
    Diagnostics::Printf("%s%lld ms: %s", EngineLog::kRunEnded, self->m_run->times.TotalMs(),
                        self->m_run->times.Text().c_str());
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
    EngineRun& run = *m_run;
    run.times.Start();
    RunInstaller installer(run, m_localList);
    DownloadLoop::End end = DownloadLoop::End::EndedEarly; // no FTP connection: no file, status 5
    run.WithConnection("DireVadirMain", [&] { end = DownloadLoop(run, installer).Run(); });

    if (end == DownloadLoop::End::Stopped || m_bStop.load()) {
        installer.ReleasePacks(); // stopped: nothing more is written, and the kind stays
        return kDownloading;
    }
    if (end == DownloadLoop::End::Completed)
        installer.Finish();
    else
        installer.ReleasePacks();
    ClearTempFile();
    return run.allOk ? kFinished : kFailed;
}

void CMyDireVadir::DelDir(const std::string& path)
{
    (void)FileOps::DeleteTree(path);
}
