#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "updater/transport/CFileFetcher.h"

class CInternetFile;
class CWebGrabSession;
class IStatusWindow;

// Fetches one URL (HTTP, HTTPS) and keeps the progress figures the updater shows. Owned by
// the engine; OpenSession, GetFile and FetchFile run on the fetching thread of the moment
// (CFileFetcher): the caller's while it fetches the list and opens the session of a run, the
// download thread's during the run.
class CWebGrab : public CFileFetcher
{
public:
    CWebGrab();
    ~CWebGrab() override;

    // Replaces the session with a new one reporting to statusWindow (may be null).
    // True when a session exists afterwards.
    bool OpenSession(IStatusWindow* statusWindow);

    // Fetches url into body, in memory. True only when the request was answered with a 2xx
    // status and the body was read to its end. *fileBytes (relaxed atomic writes) counts this
    // fetch's bytes from 0; every byte read is also added to the down-size counter, failed
    // fetches included. On a failure the reason is the session's last status text. A null
    // statusWindow keeps the window set before.
    bool GetFile(const char* url, std::vector<char>& body, IStatusWindow* statusWindow, uint32_t* fileBytes);

    // The same, with the body going to into on disk as it arrives (see CFileFetcher).
    bool FetchFile(const std::string& url, DownloadFile& into, IStatusWindow* statusWindow,
                   uint32_t* fileBytes) override;

    void SetStopFlag(const std::atomic<bool>* flag) override;
    // Hands the session over too.
    void HandOver() override;

    // The session's last status text, "" without a session. Any thread.
    std::string GetLastStatus() const;

private:
    // Opens url with the session (made first when there is none), with extra request
    // headers ("Name: value" lines, may be null). Null, with the reason shown, when it cannot
    // be opened or answers with a status other than 2xx; *status then holds the answer's
    // status (0 when none came).
    std::unique_ptr<CInternetFile> OpenChecked(const char* url, IStatusWindow* statusWindow, const char* headers,
                                               uint32_t* status);
    // Reads file to its end with readOnce (which reads one piece and returns its size, 0 at
    // the end, or throws), counting each piece from total on. False, with the reason shown,
    // when a read fails.
    template <class ReadOnce>
    bool ReadToEnd(std::unique_ptr<CInternetFile>& file, uint32_t total, uint32_t* fileBytes, ReadOnce readOnce);

    std::unique_ptr<CWebGrabSession> m_pSession;
    // FetchFile's read buffer, kept from file to file: allocating and freeing it for each
    // file made the heap grow and shrink with every small file, which costs more than the
    // file's own bytes.
    std::unique_ptr<char[]> m_readBuffer;
};
