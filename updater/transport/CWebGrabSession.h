#pragma once
#include <mutex>
#include <string>

#include "platform/inet/CInternetSession.h"

class IStatusWindow;

// The fetcher's internet session: agent "TarvenPlatformDireVadir", context 1, the system's
// proxy settings, synchronous. Turns the layer's status codes into readable status texts,
// keeps the last one and shows it in the status window when one is set.
class CWebGrabSession : public CInternetSession
{
public:
    explicit CWebGrabSession(IStatusWindow* statusWindow = nullptr);
    ~CWebGrabSession() override;

    void SetStatusWindow(IStatusWindow* window) { m_pStatusWindow = window; }
    IStatusWindow* GetStatusWindow() const { return m_pStatusWindow; }

    // printf-style; formats into 512 bytes (longer texts are cut), stores the text as the
    // last status text and shows it in the status window, if any.
    void ShowStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for a finished text, with no formatting (longer texts are cut at 511 bytes).
    void ShowText(const char* text);

    // The last status text. Safe from any thread.
    std::string GetLastStatus() const;

    void OnStatusCallback(uintptr_t context, uint32_t status, const void* info, uint32_t infoLength) override;

private:
    IStatusWindow* m_pStatusWindow = nullptr;
    mutable std::mutex m_statusLock; // the dialog may read the text while the fetch writes it
    std::string m_strLastStatus;
};
