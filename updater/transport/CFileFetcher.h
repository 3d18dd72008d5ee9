#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/sys/ThreadChecker.h"

class DownloadFile;
class IStatusWindow;

// What the engine asks of a fetcher, whatever the protocol (CWebGrab over HTTP and HTTPS,
// CFtpGrab over FTP): one file fetched into a DownloadFile, and the down-size counter that
// the progress dialog shows. Owned by the engine; FetchFile runs on one thread at a time: the
// caller's for the list, the download thread's for a run. The engine passes the fetcher from
// one to the other with HandOver.
class CFileFetcher
{
public:
    CFileFetcher() = default;
    virtual ~CFileFetcher() = default;
    CFileFetcher(const CFileFetcher&) = delete;
    CFileFetcher& operator=(const CFileFetcher&) = delete;

    // Fetches remote (a URL for CWebGrab, a server path for CFtpGrab) into into. When into
    // holds bytes of a version of the file the server still has, and the server can send the
    // rest, only the rest is asked for (HTTP Range with If-Range, FTP REST); otherwise the
    // file starts over. True when the file was received to its end: into then holds all of
    // it. False on any failure, into keeping what a later attempt may go on from (nothing
    // when the server answered with another version or an error). *fileBytes (relaxed atomic
    // writes; may be null) follows the bytes of this file held; every byte received is also
    // added to the down-size counter, failed attempts included. statusWindow: as for
    // CWebGrab::GetFile.
    virtual bool FetchFile(const std::string& remote, DownloadFile& into, IStatusWindow* statusWindow,
                           uint32_t* fileBytes) = 0;

    // Bytes received by all fetches since the last reset. Any thread.
    uint32_t GetDownSize() const { return m_dwDownSize.load(std::memory_order_relaxed); }
    void SetDownSize(uint32_t value) { m_dwDownSize.store(value, std::memory_order_relaxed); }

    // A fetch in progress, and every later one, fails soon after *flag becomes true.
    // The flag must outlive the fetcher. Set before the download thread starts.
    virtual void SetStopFlag(const std::atomic<bool>* flag) { m_pStopFlag = flag; }

    // The next fetch may come from another thread, once the thread that fetched last is done.
    // Any thread.
    virtual void HandOver() { m_thread.Detach(); }

protected:
    // Stores value in *counter (when there is one) with a relaxed atomic write.
    static void StoreRelaxed(uint32_t* counter, uint32_t value)
    {
        if (counter != nullptr)
            std::atomic_ref<uint32_t>(*counter).store(value, std::memory_order_relaxed);
    }

    ThreadChecker m_thread; // the fetching thread
    std::atomic<uint32_t> m_dwDownSize{0};
    const std::atomic<bool>* m_pStopFlag = nullptr;
};
