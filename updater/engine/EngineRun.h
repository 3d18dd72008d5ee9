#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/sys/ThreadChecker.h"
#include "updater/engine/CFileDesc.h"
#include "updater/engine/RunTimes.h"
#include "updater/transport/CPackTable.h"

class CFileFetcher;
class CFtpGrab;
class DownloadFile;
class EngineConfig;
class StatusRecords;

// The state of one run of the engine. Made afresh by each check (CMyDireVadir::
// DownLoadFileList), filled by the check (ListCheck) and used by the download that follows
// (DownloadLoop, RunInstaller), so that nothing of an earlier run carries over. It also does
// what those pieces share: one fetch of a remote file, the folders made on the way, and the
// caller's leave to write a file. The caller's thread uses it while checking, the download
// thread during a download; never both at once: the engine hands it over (HandOver) before
// the download thread starts.
class EngineRun
{
public:
    // The engine's long-lived pieces a run works with; each outlives the run.
    struct EngineParts
    {
        const EngineConfig& config;
        CFileFetcher& fetcher; // the one of the configured protocol
        CFtpGrab& ftp;
        StatusRecords& status;
        std::atomic<int32_t>& kind;    // the status kind callers poll
        std::atomic<int32_t>& errorNo; // the error number that goes with kFailed
        std::atomic<int32_t>& downedFiles;
        const std::atomic<bool>& stop;
        const std::function<bool(const std::string&)>& beforeWrite;
    };

    explicit EngineRun(const EngineParts& parts) : engine(parts) {}
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    // Over FTP: connects the FTP fetcher under agent, runs work and disconnects; an internet
    // error on the way is written to standard output. False, without running work, when no
    // connection could be made. Over HTTP: runs work.
    bool WithConnection(const char* agent, const std::function<void()>& work);

    // One attempt at remote, into local (whose bytes it keeps across attempts), counted in the
    // status record of the file in transfer. A fetched file counts as downed unless it is an
    // empty HTTP body. False when the fetch failed.
    bool FetchOnce(const std::string& remote, DownloadFile& local);

    // Creates the folders in front of path's file name; the levels it made are remembered, so
    // that RemoveMadeFolders can remove those left empty. False for an empty path.
    bool EnsureFolders(const std::string& path);
    // Removes the folders EnsureFolders made that are empty now, deepest first, so that a run
    // leaves the download folder as it found it.
    void RemoveMadeFolders();

    // The before-write callback allows path to be written (true without a callback).
    bool MayWrite(const std::string& path) const;

    bool StopRequested() const { return engine.stop.load(); }

    // The next call may come from another thread, once the thread that used it last is done.
    void HandOver() { m_thread.Detach(); }

    const EngineParts engine;

    // Found by the check.
    std::vector<CFileDesc> need; // records that differ from the local ones, in list order
    bool verifyList = false;     // the list is signed, and files must match its stamps
    int64_t listTime = 0;        // the verified list's publication time
    bool listTimeToRecord = false; // newer than the accepted one, and not recorded yet
    std::string listIdentity;    // see CMyDireVadir::GetListIdentity
    bool listRefused = false;

    // Kept by the download.
    std::vector<CFileDesc> failed;          // records not installed
    std::vector<CFileDesc> newRecords;      // installed files the local list lacks
    std::set<std::string> installedFolders; // folders files were put in, not flushed yet
    CPackTable packTable;                   // loaded from the program folder at the first packed file
    bool packTableLoaded = false;
    bool allOk = false; // a completed download found every file installed
    RunTimes times;

private:
    ThreadChecker m_thread;
    std::vector<std::string> m_madeFolders; // folder levels EnsureFolders created
};
