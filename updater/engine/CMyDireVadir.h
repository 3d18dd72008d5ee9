#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "updater/engine/CFileDesc.h"
#include "updater/engine/CNameTable.h"
#include "updater/engine/ListSignature.h"
#include "updater/engine/RunTimes.h"
#include "updater/engine/StatusRecords.h"
#include "updater/transport/CFtpGrab.h"
#include "updater/transport/CPackTable.h"
#include "updater/transport/CWebGrab.h"
#include "updater/transport/LibInterface.h"

class DownloadFile;
class IStatusWindow;

// The updater engine: reads its configuration, compares the server's file list with the
// local one and fetches what differs. Created on the heap by CreateInstance only and
// destroyed by Release only. All calls come from the caller's (dialog's) thread; the
// download thread is the engine's own.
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

    std::string GetLocalRootDir() const { return m_strLocalRootDir; }
    std::string GetLocalTempFolderDir() const { return m_strLocalTempFolder; }

    // Fetches the remote list and compares it with the local one, blocking the caller.
    // True when some record differs, also when their sizes total 0 (emptied files). False when nothing differs, and also when the
    // list cannot be fetched or read; GetDownLoadStatus then reports kind 5 with error 2, so
    // the caller can tell a failure from "up to date". Starts a new run: the failures, the
    // stop request and the error number of an earlier run on this engine are forgotten, and
    // a list fetched earlier is removed before the fetch.
    bool DownLoadFileList();

    // Bytes to fetch, summed as unsigned 32-bit (wraps).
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
    const std::string& GetListIdentity() const { return m_strListIdentity; }
    bool IsListRefused() const { return m_bListRefused; }
    // The local list's path (where RefusedLists keeps the refused identities beside it).
    const std::string& GetLocalListPath() const { return m_strLocalListPath; }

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
    static constexpr const char* kAcceptedTimeSuffix = ".accepted";
    // Error number with kFailed when the remote list could not be fetched, read or verified.
    static constexpr int32_t kErrorListUnavailable = 2;
    // Error number with kFailed when a pack that received entries could not be rebuilt after
    // every file arrived; the files meant for it count as not installed.
    static constexpr int32_t kErrorPackNotWritten = 3;

    CMyDireVadir(const CMyDireVadir&) = delete;
    CMyDireVadir& operator=(const CMyDireVadir&) = delete;

private:
    friend class EngineProbe; // tests look at the derived configuration

    CMyDireVadir(const char* iniName, const char* folder);
    ~CMyDireVadir();

    void Init();
    int LoadCfg();
    int GetDirectory();
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool WriteConfig(bool ftpDownload, const char* urlRoot, const char* localListFile,
                     const char* remoteListFile, const char* downloadListFile, const char* folder,
                     const char* ftpUsername);

    int AnalyseListFile(const std::string& path, std::vector<CFileDesc>& records);
    int ReBuildLocal();
    void RebuildIndex();
    int GetRemoteListFile();
    // Whether lists must be signed: true and m_bVerifyList set when the program folder holds
    // the publisher's key; true without it; false when a key is there but cannot be used.
    bool LoadPublisherKey();
    // With a key: the fetched list's signature verifies and its time is not older than the
    // newest accepted one. True without a key. Nothing is recorded here.
    bool VerifyRemoteList();
    // Records the verified list's time as the newest accepted, once per run, before the first
    // of its files is put in place: from then on an older list would take back what this one
    // installs. Download thread.
    void RecordAcceptedList();
    // Connects the FTP fetcher under agent, runs work and disconnects. An internet error on
    // the way is written to standard output. False when no connection could be made.
    bool WithFtpConnection(const char* agent, const std::function<void()>& work);
    // The fetcher of the configured protocol.
    CFileFetcher& Fetcher() { return m_nFtpDownload != 0 ? static_cast<CFileFetcher&>(m_ftpGrab) : m_webGrab; }
    const CFileFetcher& Fetcher() const { return const_cast<CMyDireVadir*>(this)->Fetcher(); }
    // One attempt at remote, into local (whose bytes it keeps across attempts).
    int GetRemoteFile(const std::string& remote, DownloadFile& local, IStatusWindow* statusWindow);
    // Creates the folders in front of path's file name; the levels it made are remembered,
    // so that the end of the run can remove those left empty.
    bool EnsureFolders(const std::string& path);
    // Removes the folders EnsureFolders made that are empty now, deepest first, so that a run
    // leaves the download folder as it found it.
    void RemoveMadeFolders();

    static void StartDownLoadThread(void* engine);
    // The whole run; returns the final status kind, or kDownloading when it was stopped.
    int32_t RunThread();
    // How the download loop ended: every record handled, a stop request, or a failure that
    // ends the run at once (nothing more is installed or written).
    enum class LoopEnd { Completed, Stopped, EndedEarly };
    LoopEnd Download();
    // False when the fetched copy does not match its record or cannot be checked.
    bool FetchWithRetries(const CFileDesc& r, const std::string& remote, const std::string& local);
    // Installed: in place, record updated. InPack: added to its open pack; the record waits
    // until the pack is written. Failed: not installed, fetched copy removed.
    enum class InstallResult { Installed, InPack, Failed, EndRun };
    InstallResult InstallFile(const CFileDesc& r, const std::string& local);
    // Waits until a fetched copy is on disk (unless onDiskAlready: a flush of its whole batch
    // succeeded), installs it and records the outcome. False when the run is to end at once.
    bool InstallFetched(const CFileDesc& r, const std::string& local, bool onDiskAlready);
    InstallResult InstallPlain(const CFileDesc& r, const std::string& local);
    InstallResult InstallPacked(const CFileDesc& r, const std::string& local);
    // Records what is installed now: the local record of r's name is replaced by r, or r is
    // kept for appending to the local list.
    void UpdateRecord(const CFileDesc& r);
    // The end of a completed loop, ordered so that the local list on disk never claims more
    // than is installed: packs are written first, then the list.
    void FinishRun();
    // Writes every pack that received entries and records the files it now holds. A pack
    // that cannot be written fails the files meant for it.
    void WritePacks();
    // Closes every open pack without writing it; the files meant for them stay unrecorded.
    void ReleasePacks();
    std::string DownloadFolder() const;

    // The remote location of a name below URLRoot: an escaped URL over HTTP, a server path
    // over FTP.
    std::string RemoteLocation(const std::string& listName) const;

    std::string m_strExePath;
    std::string m_strIniPath;
    int32_t m_nFtpDownload = 0;
    std::string m_strURLRoot;
    std::string m_strFtpSite;
    std::string m_strFtpUsername;
    std::string m_strFtpPassword;
    std::string m_strLocalRootDir;
    std::string m_strRemoteListUrl;
    std::string m_strDownloadListPath;
    std::string m_strLocalListPath;
    std::string m_strLocalTempFolder;
    std::string m_strLoadExe;
    bool m_bAllOk = false;
    std::vector<CFileDesc> m_vecNeed;
    CNameTable<CFileDesc> m_localIndex;
    std::vector<CFileDesc> m_vecFailed;
    struct OpenPack
    {
        PackHandle nZip; // null when the pack could not be opened
        std::string path;
        std::vector<CFileDesc> records; // files added to it, recorded once it is written
        int entries = 0;                // entries added (an empty file adds none)
    };
    std::vector<OpenPack> m_vecPacks;
    CPackTable m_packTable; // loaded from the program folder at the first packed file
    bool m_bPackTableLoaded = false;
    std::vector<CFileDesc> m_vecNewRecords; // files of this run that the local list lacks
    std::vector<std::string> m_vecMadeFolders; // folder levels EnsureFolders created
    std::set<std::string> m_setInstalledFolders; // folders files were put in, not flushed yet
    RunTimes m_runTimes;                       // the download thread's, during a run
    std::function<void()> m_runEnded;
    std::function<bool(const std::string&)> m_beforeWrite;
    std::string m_strListIdentity;
    bool m_bListRefused = false;
    // The before-write callback allows path to be written (true without a callback).
    bool MayWrite(const std::string& path);
    std::vector<CFileDesc> m_vecLocal;
    uint32_t m_dwSizeTotal = 0;
    CWebGrab m_webGrab;
    CFtpGrab m_ftpGrab;
    std::atomic<int32_t> m_nStatus{kIdle};
    std::atomic<int32_t> m_nErrorNo{0};
    std::thread m_hThread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<int32_t> m_nDownedFileNum{0};
    StatusRecords m_status;
    std::string m_strKeptPassword; // the FTP password handed to CreateInstance; memory only
    std::string m_strKeptURLRoot;  // the URL root handed to CreateInstance, with its credentials
    bool m_bVerifyList = false;    // this run's list is signed, and files must match its stamps
    ListSignature::PublicKey m_publisherKey{};
    int64_t m_nListTime = 0;          // the verified list's publication time
    bool m_bListTimeToRecord = false; // newer than the accepted one, and not recorded yet
    std::string m_strLastMessage;  // the last Printf text
};
