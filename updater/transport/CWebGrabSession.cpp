/*
 * Formats status texts into a fixed 512-byte buffer, stores the latest under a lock so other
 * threads can read it, and passes it to the status window when one is set. OnStatusCallback maps
 * the internet layer's status codes to texts and sends them through ShowStatus, which ends in
 * ShowText.
 */
#include "updater/transport/CWebGrabSession.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/inet/InternetDefs.h"
#include "updater/transport/IStatusWindow.h"

namespace {
constexpr size_t kStatusBufferBytes = 512;
}

// The window may be null; ShowText then only stores the text.
CWebGrabSession::CWebGrabSession(IStatusWindow* statusWindow)
    : CInternetSession("TarvenPlatformDireVadir", 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0),
      m_pStatusWindow(statusWindow)
{
}

CWebGrabSession::~CWebGrabSession() = default;

void CWebGrabSession::ShowStatus(const char* format, ...)
{
    char text[kStatusBufferBytes];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args); // longer texts are cut at 511 bytes
    va_end(args);
    // vsnprintf returns a negative count on an encoding error, and the buffer's contents are then
    // not to be relied on, so an empty text is used instead.
    if (n < 0)
        text[0] = '\0';
    ShowText(text);
}

void CWebGrabSession::ShowText(const char* text)
{
    // The bound keeps the scan inside 511 bytes: a 600-byte text gives length 511.
    size_t length = ::strnlen(text, kStatusBufferBytes - 1);
    {
        // Only the store is locked; the window call below runs outside the lock, so GetLastStatus
        // readers never wait on the window.
        std::lock_guard<std::mutex> lock(m_statusLock);
        m_strLastStatus.assign(text, length);
    }
    if (m_pStatusWindow == nullptr)
        return;
    // A terminator at text[length] means the whole text fit; otherwise the window gets a copy of
    // the same 511 bytes that were stored.
    if (text[length] == '\0') {
        m_pStatusWindow->ShowStatusText(text);
    } else {
        std::string cut(text, length);
        m_pStatusWindow->ShowStatusText(cut.c_str());
    }
}

std::string CWebGrabSession::GetLastStatus() const
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    // The copy is made under the lock, so it cannot change while a fetch writes a new text.
    return m_strLastStatus;
}

void CWebGrabSession::OnStatusCallback(uintptr_t /*context*/, uint32_t status, const void* info, uint32_t infoLength)
{
    char text[kStatusBufferBytes];
    const char* name = info != nullptr ? static_cast<const char*>(info) : "";
    switch (status) {
    case INTERNET_STATUS_RESOLVING_NAME:
        std::snprintf(text, sizeof text, "Resolving name for %s", name);
        break;
    case INTERNET_STATUS_NAME_RESOLVED:
        std::snprintf(text, sizeof text, "Resolved name for %s", name);
        break;
    case INTERNET_STATUS_CONNECTING_TO_SERVER:
        std::snprintf(text, sizeof text, "Connecting to socket address ");
        break;
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
        std::snprintf(text, sizeof text, "Connected to socket address");
        break;
    case INTERNET_STATUS_SENDING_REQUEST:
        std::snprintf(text, sizeof text, "Sending request...");
        break;
    case INTERNET_STATUS_REQUEST_SENT:
        std::snprintf(text, sizeof text, "Request sent");
        break;
    case INTERNET_STATUS_RECEIVING_RESPONSE:
    case INTERNET_STATUS_HANDLE_CLOSING:
        return; // the text stays as it is
    case INTERNET_STATUS_RESPONSE_RECEIVED:
        std::snprintf(text, sizeof text, "Response received");
        break;
    case INTERNET_STATUS_CLOSING_CONNECTION:
        std::snprintf(text, sizeof text, "Closing the connection to the server");
        break;
    case INTERNET_STATUS_CONNECTION_CLOSED:
        std::snprintf(text, sizeof text, "Connection to the server closed");
        break;
    case INTERNET_STATUS_HANDLE_CREATED:
        // A new handle gives an empty text, which clears both the stored status and the window.
        text[0] = '\0';
        break;
    case INTERNET_STATUS_REQUEST_COMPLETE:
        // An 8-byte info is read as two 32-bit words; memcpy is used because info need not be
        // aligned. Any other length gives the plain text.
        if (infoLength == 8 && info != nullptr) {
            uint32_t words[2];
            std::memcpy(words, info, sizeof words);
            std::snprintf(text, sizeof text, "Request complete, dwResult = %8.8X, dwError = %8.8X", words[0], words[1]);
        } else {
            std::snprintf(text, sizeof text, "Request complete");
        }
        break;
    default:
        // Codes not listed show their number in decimal, e.g. 99 gives "Unknown status: 99".
        std::snprintf(text, sizeof text, "Unknown status: %d", static_cast<int>(status));
        break;
    }
    // The text goes in as an argument to "%s", so a '%' in a host name is not taken as a format
    // directive.
    ShowStatus("%s", text);
}
