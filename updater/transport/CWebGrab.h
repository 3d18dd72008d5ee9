#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CWebGrabSession;
class IStatusWindow;

// Fetches the whole body of one URL into memory and keeps the progress figures the updater
// shows. Owned by the engine; OpenSession runs on the dialog's thread before the download
// thread starts, GetFile on the download thread only.
class CWebGrab
{
public:
    CWebGrab();
    virtual ~CWebGrab();
    CWebGrab(const CWebGrab&) = delete;
    CWebGrab& operator=(const CWebGrab&) = delete;

    // Replaces the session with a new one reporting to statusWindow (may be null).
    // True when a session exists afterwards.
    bool OpenSession(IStatusWindow* statusWindow);

    // Fetches url into body. True only when the request was answered with a 2xx status and
    // the body was read to its end. *fileBytes (relaxed atomic writes) counts this fetch's
    // bytes from 0; every byte read is also added to the down-size counter, failed fetches
    // included. On a failure the reason is the session's last status text. A null
    // statusWindow keeps the window set before.
    bool GetFile(const char* url, std::vector<char>& body, IStatusWindow* statusWindow, uint32_t* fileBytes);

    // Bytes received by all fetches since the last reset. Any thread.
    uint32_t GetDownSize() const { return m_dwDownSize.load(std::memory_order_relaxed); }
    void SetDownSize(uint32_t value) { m_dwDownSize.store(value, std::memory_order_relaxed); }

    // A fetch in progress, and every later one, fails soon after *flag becomes true.
    // The flag must outlive the fetcher. Set before the download thread starts.
    void SetStopFlag(const std::atomic<bool>* flag);

    // The session's last status text, "" without a session. Any thread.
    std::string GetLastStatus() const;

private:
    std::unique_ptr<CWebGrabSession> m_pSession;
    std::atomic<uint32_t> m_dwDownSize{0};
    const std::atomic<bool>* m_pStopFlag = nullptr;
};
