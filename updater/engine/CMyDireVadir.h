#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/sys/ThreadChecker.h"
#include "updater/engine/CFileDesc.h"
#include "updater/engine/EngineConfig.h"
#include "updater/engine/EngineRun.h"
#include "updater/engine/ListCheck.h"
#include "updater/engine/LocalList.h"
#include "updater/engine/RunInstaller.h"
#include "updater/engine/StatusRecords.h"
#include "updater/transport/CFtpGrab.h"
#include "updater/transport/CWebGrab.h"

// The updater engine: reads its configuration, compares the server's file list with the
// local one and fetches what differs. Created on the heap by CreateInstance only and
// destroyed by Release only. All calls come from the caller's (dialog's) thread, the one
// that made it, except those marked "any thread"; the download thread is the engine's own.
class CMyDireVadir
{
public:
    // An engine over an existing configuration file iniName in folder (relative to the
    // program folder; "" for the folder itself). Null only when memory cannot be had.
    static CMyDireVadir* CreateInstance(const char* iniName, const char* folder);

    // Writes the configuration file from the arguments first (readable by its owner only),
    // then as above. Secrets are kept in memory only: the file gets an empty FtpPassword
    // line, and a "user:password@" in urlRoot is left out of the file.
    static CMyDireVadir* CreateInstance(const char* iniName, bool ftpDownload, const char* urlRoot,
                                        const char* localListFile, const char* remoteListFile,
                                        const char* downloadListFile, const char* folder,
                                        const char* ftpUsername, const char* ftpPassword);

    // Destroys the engine (stops its thread first).
    void Release();

    std::string GetLocalRootDir() const { return m_config.LocalRootDir(); }
    std::string GetLocalTempFolderDir() const { return m_config.LocalTempFolder(); }

    // Fetches the remote list and compares it with the local one, blocking the caller.
    // True when some record differs, also when their sizes total 0 (emptied files). False when nothing differs, and also when the
    // list cannot be fetched or read; GetDownLoadStatus then reports kind 5 with error 2, so
    // the caller can tell a failure from "up to date". Starts a new run: the failures, the
    // stop request and the error number of an earlier run on this engine are forgotten, and
    // a list fetched earlier is removed before the fetch.
    bool DownLoadFileList();

    // Bytes to fetch that the last DownLoadFileList found (0 when it could not read the list),
    // summed as unsigned 32-bit (wraps).
    uint32_t GetSizeTotal() const { return m_dwSizeTotal; }
    // Files to fetch plus one for the list itself.
    int GetNeedDownFileNum() const { return m_status.Count(); }
    // Bytes received by every read (HTTP or FTP) since the list comparison found work. Any thread.
    uint32_t GetDownSize() const { return Fetcher().GetDownSize(); }
    // Files fetched and written, the list included. Any thread.
    int GetDownedFileNum() const { return m_nDownedFileNum.load(std::memory_order_relaxed); }
    // Status kind, percentage and text. Any thread.
    void GetDownLoadStatus(tagDownLoadStatus* status) const;
    // The status record of the file in transfer (a consistent copy); a zero record when
    // none. Any thread.
    tagDownStatusInfo GetCurDownFileInfo() const { return m_status.Current(); }

    // Starts the download thread for the files the last DownLoadFileList found. Returns 1;
    // 0 when a run is still going on. Poll GetDownLoadStatus until kind 4 or 5.
    int BeginDown();

    // Called on the download thread once a run has written its final status kind (4 or 5),
    // so that a caller that polls can look at once rather than at its next poll. Not called
    // for a run stopped by EndThread. Set before BeginDown; it may read the status, but must
    // not stop or release the engine.
    void SetRunEndedCallback(std::function<void()> callback) { m_runEnded = std::move(callback); }

    // Called on the download thread with the local path of a file of the program folder (an
    // installed file, a pack, the local list, its accepted time) before the run creates or
    // replaces it, so that the caller can keep what is there first. A callback that returns
    // false forbids the write: the file counts as not installed. Set before BeginDown.
    void SetBeforeWriteCallback(std::function<bool(const std::string&)> callback)
    {
        m_beforeWrite = std::move(callback);
    }

    // After DownLoadFileList has read the remote list: its identity ("signed <time>" for a
    // signed list, else "sha256 <digest of its bytes>"), and whether a rollback refused it
    // (RefusedLists): such a list reports nothing to fetch. "" and false before.
    const std::string& GetListIdentity() const { return m_run->listIdentity; }
    bool IsListRefused() const { return m_run->listRefused; }
    // The local list's path (where RefusedLists keeps the refused identities beside it).
    const std::string& GetLocalListPath() const { return m_config.LocalListPath(); }

    // Stops the download thread: the transfer in progress is cancelled and the thread
    // joined before this returns. Nothing more is installed, the local list is not
    // rewritten, no pack is written and the status kind keeps its last value.
    // Caller's thread only.
    void EndThread();

    // Deletes the configuration file and the fetched list.
    void ClearTempFile();

    // Deletes the folder tree at path (a local path); what cannot be deleted stays.
    void DelDownloadDir(const std::string& path) { DelDir(path); }
    static void DelDir(const std::string& path);

    // Status kinds.
    enum : int32_t {
        kIdle = StatusRecords::kIdle,
        kReadingLists = StatusRecords::kReadingLists,
        kDownloading = StatusRecords::kDownloading,
        kPacking = StatusRecords::kPacking,
        kFinished = StatusRecords::kFinished,
        kFailed = StatusRecords::kFailed
    };
    // Beside the local list: the publication time of the newest signed list a run began to
    // install; a check that installs nothing leaves it alone.
    static constexpr const char* kAcceptedTimeSuffix = ListCheck::kAcceptedTimeSuffix;
    // Error number with kFailed when the remote list could not be fetched, read or verified.
    static constexpr int32_t kErrorListUnavailable = 2;
    // Error number with kFailed when a pack that received entries could not be rebuilt after
    // every file arrived; the files meant for it count as not installed.
    static constexpr int32_t kErrorPackNotWritten = RunInstaller::kErrorPackNotWritten;

    CMyDireVadir(const CMyDireVadir&) = delete;
    CMyDireVadir& operator=(const CMyDireVadir&) = delete;

private:
    CMyDireVadir(const char* iniName, const char* folder);
    ~CMyDireVadir();

    // Loads the configuration, hands the FTP fetcher its server, reads the local list and
    // makes the first run (an empty one).
    void Init();
    // The fetcher of the configured protocol.
    CFileFetcher& Fetcher() { return m_config.UsesFtp() ? static_cast<CFileFetcher&>(m_ftpGrab) : m_webGrab; }
    const CFileFetcher& Fetcher() const { return const_cast<CMyDireVadir*>(this)->Fetcher(); }
    // A run with nothing of an earlier one.
    std::unique_ptr<EngineRun> NewRun();
    // Waits for the download thread of the last run, if any, and takes the fetcher back.
    void JoinRun();

    static void StartDownLoadThread(void* engine);
    // The whole run; returns the final status kind, or kDownloading when it was stopped.
    int32_t RunThread();

    EngineConfig m_config;
    LocalList m_localList;
    CWebGrab m_webGrab;
    CFtpGrab m_ftpGrab;
    StatusRecords m_status;
    uint32_t m_dwSizeTotal = 0; // of the last check
    std::atomic<int32_t> m_nStatus{kIdle};
    std::atomic<int32_t> m_nErrorNo{0};
    std::atomic<int32_t> m_nDownedFileNum{0};
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    std::function<void()> m_runEnded;
    std::function<bool(const std::string&)> m_beforeWrite;
    // The run of the last check (an empty one before the first); the download thread's while
    // it runs.
    std::unique_ptr<EngineRun> m_run;
    std::thread m_hThread;
    ThreadChecker m_thread; // the caller's
};
