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
#include "updater/transport/DownloadFile.h"

namespace {

// At most this much per read into memory, as through a 4096-byte buffer; the bytes go
// straight onto the body's end, so no buffer is held.
constexpr unsigned kReadBytes = 4095;
// Pieces read for a file on disk: one write per piece, not per 4 KB.
constexpr unsigned kFileReadBytes = 64 * 1024;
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

// What identifies the version of the file an answer carries, when the server can send parts
// of it: its strong ETag, else its Last-Modified date (the forms If-Range takes); "" when it
// cannot, or names none.
std::string ResumeValidator(const CHttpFile& answer)
{
    std::string ranges, value;
    if (!answer.QueryInfo("Accept-Ranges", ranges) || ranges != "bytes")
        return {};
    if (answer.QueryInfo("ETag", value) && !value.empty() && value.rfind("W/", 0) != 0)
        return value;
    if (answer.QueryInfo("Last-Modified", value))
        return value;
    return {};
}

// Thrown by a read whose bytes cannot be stored.
struct StoreFailed
{
    const char* what;
};

} // namespace

CWebGrab::CWebGrab() = default;

CWebGrab::~CWebGrab()
{
    if (m_pSession)
        m_pSession->Close();
}

bool CWebGrab::OpenSession(IStatusWindow* statusWindow)
{
    QOR_CHECK_THREAD(m_thread);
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
    CFileFetcher::SetStopFlag(flag);
    if (m_pSession)
        m_pSession->SetAbortFlag(flag);
}

void CWebGrab::HandOver()
{
    CFileFetcher::HandOver();
    if (m_pSession)
        m_pSession->HandOver();
}

std::string CWebGrab::GetLastStatus() const
{
    return m_pSession ? m_pSession->GetLastStatus() : std::string();
}

std::unique_ptr<CInternetFile> CWebGrab::OpenChecked(const char* url, IStatusWindow* statusWindow,
                                                     const char* headers, uint32_t* status)
{
    *status = 0;
    if (!m_pSession && !OpenSession(statusWindow))
        return nullptr;
    CWebGrabSession& session = *m_pSession;
    if (statusWindow != nullptr)
        session.SetStatusWindow(statusWindow);

    std::unique_ptr<CInternetFile> file;
    try {
        file = session.OpenURL(url, 1, INTERNET_FLAG_TRANSFER_BINARY, headers, 0);
    } catch (const CInternetException& e) {
        char message[kErrorMessageChars];
        e.GetErrorMessage(message, sizeof message);
        session.ShowStatus("%s", message);
        return nullptr;
    } catch (...) {
        session.ShowStatus("%s", "Out of memory");
        return nullptr;
    }

    // An error page is not the file asked for.
    auto* http = dynamic_cast<CHttpFile*>(file.get());
    if (http != nullptr && http->QueryInfoStatusCode(*status) && (*status < 200 || *status > 299)) {
        file->Close();
        session.ShowStatus("HTTP status %u", *status);
        return nullptr;
    }
    return file;
}

template <class ReadOnce>
bool CWebGrab::ReadToEnd(std::unique_ptr<CInternetFile>& file, uint32_t total, uint32_t* fileBytes,
                         ReadOnce readOnce)
{
    CWebGrabSession& session = *m_pSession;
    const std::time_t start = std::time(nullptr);
    for (;;) {
        unsigned n = 0;
        try {
            n = readOnce(*file);
        } catch (const CInternetException& e) {
            char message[kErrorMessageChars];
            e.GetErrorMessage(message, sizeof message);
            // The request goes first: its closing texts must not hide the reason.
            file.reset();
            session.ShowStatus("%s", message);
            return false;
        } catch (const StoreFailed& failure) {
            file.reset();
            session.ShowStatus("%s", failure.what);
            return false;
        } catch (...) {
            // The bytes could not be kept: what was stored before stays, and the counters
            // match it.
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
}

bool CWebGrab::GetFile(const char* url, std::vector<char>& body, IStatusWindow* statusWindow, uint32_t* fileBytes)
try {
    QOR_CHECK_THREAD(m_thread);
    StoreRelaxed(fileBytes, 0);
    uint32_t status = 0;
    std::unique_ptr<CInternetFile> file = OpenChecked(url, statusWindow, nullptr, &status);
    if (!file)
        return false;

    try {
        body.clear();
        uint64_t announced = 0;
        auto* http = dynamic_cast<CHttpFile*>(file.get());
        if (http != nullptr && http->QueryContentLength(announced) && announced > 0) {
            body.reserve(static_cast<size_t>(announced < kMaxReserveBytes ? announced : kMaxReserveBytes));
            MemoryAdvice::WillFillLargeBuffer(body.data(), body.capacity());
        }
    } catch (...) {
        // No reserve: the body grows as it comes.
    }
    // Each read appends to body.
    return ReadToEnd(file, 0, fileBytes, [&body](CInternetFile& f) { return f.Read(body, kReadBytes); });
} catch (...) {
    // Out of memory, or a status window that threw: the fetch failed.
    return false;
}

bool CWebGrab::FetchFile(const std::string& url, DownloadFile& into, IStatusWindow* statusWindow, uint32_t* fileBytes)
try {
    QOR_CHECK_THREAD(m_thread);
    if (!into.CanResume())
        into.Restart();
    // The rest of the version held, and only of that version: If-Range makes the server
    // send the whole file instead when it has changed.
    const uint64_t held = into.Size();
    const std::string headers =
        held > 0 ? "Range: bytes=" + std::to_string(held) + "-\r\nIf-Range: " + into.Validator() + "\r\n" : "";
    StoreRelaxed(fileBytes, static_cast<uint32_t>(held));
    uint32_t status = 0;
    std::unique_ptr<CInternetFile> file =
        OpenChecked(url.c_str(), statusWindow, headers.empty() ? nullptr : headers.c_str(), &status);
    if (!file) {
        if (status != 0)
            into.Restart(); // an answer, but not the file: nothing held can be trusted to follow on
        return false;
    }
    auto* http = dynamic_cast<CHttpFile*>(file.get());
    std::string validator = http != nullptr ? ResumeValidator(*http) : std::string();
    if (status == 206) {
        // Only the rest of the same version, from the byte asked for, is taken.
        std::string range;
        bool follows = held > 0 && validator == into.Validator() && http->QueryInfo("Content-Range", range) &&
                       range.rfind("bytes " + std::to_string(held) + "-", 0) == 0;
        if (!follows) {
            into.Restart();
            StoreRelaxed(fileBytes, 0);
            file->Close();
            m_pSession->ShowStatus("%s", "The server sent another part of the file");
            return false;
        }
    } else {
        into.Restart(); // the whole file: it starts over
        StoreRelaxed(fileBytes, 0);
    }
    into.SetValidator(validator);
    if (!m_readBuffer)
        m_readBuffer.reset(new char[kFileReadBytes]);
    char* buffer = m_readBuffer.get();
    return ReadToEnd(file, static_cast<uint32_t>(into.Size()), fileBytes, [&](CInternetFile& f) {
        unsigned n = f.Read(buffer, kFileReadBytes);
        if (n > 0 && !into.Append(buffer, n))
            throw StoreFailed{"Cannot write the downloaded file"};
        return n;
    });
} catch (...) {
    return false;
}
