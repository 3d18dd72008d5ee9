#include "updater/transport/CWebGrab.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/inet/CHttpFile.h"
#include "platform/inet/CInternetException.h"
#include "platform/inet/CInternetFile.h"
#include "platform/sys/MemoryAdvice.h"
#include "updater/transport/CWebGrabSession.h"

namespace {

// At most this much per read, as through a 4096-byte buffer; the bytes go straight onto the
// body's end, so no buffer is held.
constexpr unsigned kReadBytes = 4095;
constexpr unsigned kErrorMessageChars = 256; // at most 255 characters of a failure's message
// The body is reserved from the announced length up to this much; a larger body grows.
constexpr uint64_t kMaxReserveBytes = 256u * 1024u * 1024u;

// "Read <total> bytes", as printf's "Read %d bytes" writes it. Formatting through printf for
// every 4 KB read took some 8% of the processor time of a fast fetch.
void ReadText(char (&text)[32], uint32_t total)
{
    std::memcpy(text, "Read ", 5);
    char* p = std::to_chars(text + 5, text + sizeof text, static_cast<int>(total)).ptr;
    std::memcpy(p, " bytes", 7); // with its NUL: 5 + 11 + 7 bytes at most
}

void StoreRelaxed(uint32_t* counter, uint32_t value)
{
    if (counter != nullptr)
        std::atomic_ref<uint32_t>(*counter).store(value, std::memory_order_relaxed);
}

} // namespace

CWebGrab::CWebGrab() = default;

CWebGrab::~CWebGrab()
{
    if (m_pSession)
        m_pSession->Close();
}

bool CWebGrab::OpenSession(IStatusWindow* statusWindow)
{
    if (m_pSession) {
        m_pSession->Close();
        m_pSession.reset();
    }
    try {
        m_pSession = std::make_unique<CWebGrabSession>(statusWindow);
    } catch (...) {
        return false;
    }
    m_pSession->SetAbortFlag(m_pStopFlag);
    try {
        m_pSession->EnableStatusCallback(true);
    } catch (...) {
        // Without status callbacks the session still fetches; it just shows fewer texts.
    }
    return m_pSession != nullptr;
}

void CWebGrab::SetStopFlag(const std::atomic<bool>* flag)
{
    m_pStopFlag = flag;
    if (m_pSession)
        m_pSession->SetAbortFlag(flag);
}

std::string CWebGrab::GetLastStatus() const
{
    return m_pSession ? m_pSession->GetLastStatus() : std::string();
}

bool CWebGrab::GetFile(const char* url, std::vector<char>& body, IStatusWindow* statusWindow, uint32_t* fileBytes)
try {
    if (!m_pSession && !OpenSession(statusWindow))
        return false;
    CWebGrabSession& session = *m_pSession;
    if (statusWindow != nullptr)
        session.SetStatusWindow(statusWindow);
    StoreRelaxed(fileBytes, 0);

    char message[kErrorMessageChars];
    std::unique_ptr<CInternetFile> file;
    try {
        file = session.OpenURL(url, 1, INTERNET_FLAG_TRANSFER_BINARY, nullptr, 0);
    } catch (const CInternetException& e) {
        e.GetErrorMessage(message, sizeof message);
        session.ShowStatus("%s", message);
        return false;
    } catch (...) {
        session.ShowStatus("%s", "Out of memory");
        return false;
    }
    const std::time_t start = std::time(nullptr);

    if (!file) {
        session.ShowStatus("%s", "");
        return true;
    }

    // An error page is not the file asked for: fail and leave body as it was.
    auto* http = dynamic_cast<CHttpFile*>(file.get());
    uint32_t status = 0;
    if (http != nullptr && http->QueryInfoStatusCode(status) && (status < 200 || status > 299)) {
        file->Close();
        session.ShowStatus("HTTP status %u", status);
        return false;
    }

    try {
        body.clear();
        uint64_t announced = 0;
        if (http != nullptr && http->QueryContentLength(announced) && announced > 0) {
            body.reserve(static_cast<size_t>(announced < kMaxReserveBytes ? announced : kMaxReserveBytes));
            MemoryAdvice::WillFillLargeBuffer(body.data(), body.capacity());
        }
    } catch (...) {
        // No reserve: the body grows as it comes.
    }

    uint32_t total = 0;
    for (;;) {
        unsigned n = 0;
        try {
            n = file->Read(body, kReadBytes); // appended to body
        } catch (const CInternetException& e) {
            e.GetErrorMessage(message, sizeof message);
            // The request goes first: its closing texts must not hide the reason.
            file.reset();
            session.ShowStatus("%s", message);
            return false;
        } catch (...) {
            // body could not grow: it keeps what it had, and the counters match it.
            file.reset();
            session.ShowStatus("%s", "Out of memory");
            return false;
        }
        if (n == 0)
            break;
        total += n;
        StoreRelaxed(fileBytes, total);
        const long elapsed = std::lround(std::difftime(std::time(nullptr), start));
        if (elapsed > 0) {
            double rate = static_cast<double>(total) / 1024.0 / static_cast<double>(elapsed);
            session.ShowStatus("Read %d bytes (%0.1f Kb/s)", static_cast<int>(total), rate);
        } else {
            char text[32];
            ReadText(text, total);
            session.ShowText(text);
        }
        m_dwDownSize.fetch_add(n, std::memory_order_relaxed);
    }

    file->Close();
    file.reset();
    session.ShowStatus("%s", "");
    return true;
} catch (...) {
    // Out of memory, or a status window that threw: the fetch failed.
    return false;
}
