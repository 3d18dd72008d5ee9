#include "platform/inet/CInternetSession.h"

#include <cstring>
#include <mutex>

#include "platform/inet/CFtpConnection.h"
#include "platform/inet/CHttpFile.h"
#include "platform/inet/CInternetException.h"
#include "platform/inet/CurlTransfer.h"
#include "platform/inet/InternetUrl.h"
#include "platform/inet/SessionSettings.h"

namespace {

std::atomic<long> g_connectSeconds{60};
std::atomic<long> g_receiveSeconds{15};
std::mutex g_caLock;
std::string g_extraCaFile; // guarded by g_caLock

// "Name: value" lines of a header block separated by CR LF or LF.
std::vector<std::string> HeaderLines(const char* headers, uint32_t length)
{
    std::vector<std::string> lines;
    if (headers == nullptr)
        return lines;
    std::string block = (length == 0 || length == UINT32_MAX) ? std::string(headers) : std::string(headers, length);
    size_t pos = 0;
    while (pos <= block.size()) {
        size_t end = block.find('\n', pos);
        std::string line = block.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return lines;
}

} // namespace

void CInternetSession::Settings::Raise(uint32_t status, const void* info, uint32_t infoLength) const noexcept
{
    if (owner == nullptr || !statusEnabled.load(std::memory_order_relaxed))
        return;
    try {
        owner->OnStatusCallback(context, status, info, infoLength);
    } catch (...) {
        // A status text is not worth failing a transfer for.
    }
}

CInternetSession::CInternetSession(const char* agent, uintptr_t context, uint32_t /*accessType*/,
                                   const char* /*proxyName*/, const char* /*proxyBypass*/, uint32_t /*flags*/)
    : m_settings(std::make_shared<Settings>())
{
    CurlTransfer::GlobalInit();
    m_settings->owner = this;
    m_settings->agent = agent != nullptr ? agent : "";
    m_settings->context = context;
    m_settings->connectSeconds = g_connectSeconds.load();
    m_settings->receiveSeconds = g_receiveSeconds.load();
    {
        std::lock_guard<std::mutex> lock(g_caLock);
        m_settings->extraCaFile = g_extraCaFile;
    }
}

CInternetSession::~CInternetSession()
{
    m_settings->owner = nullptr;
    Close();
}

std::unique_ptr<CInternetFile> CInternetSession::OpenURL(const char* url, uintptr_t /*context*/, uint32_t /*flags*/,
                                                         const char* headers, uint32_t headersLength)
{
    QOR_CHECK_THREAD(m_thread);
    if (m_settings->closed)
        throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "The internet session is closed");
    std::string given = url != nullptr ? url : "";
    std::string address = InternetUrl::Normalise(given);
    std::string shown = InternetUrl::WithoutCredentials(address.empty() ? given : address);
    std::string scheme = InternetUrl::SchemeOf(address);
    if (scheme.empty())
        throw CInternetException(ERROR_INTERNET_INVALID_URL, "Not an absolute URL (" + shown + ")");
    if (scheme != "http" && scheme != "https" && scheme != "ftp")
        throw CInternetException(ERROR_INTERNET_UNRECOGNIZED_SCHEME,
                                 "Unsupported scheme \"" + scheme + "\" (" + shown + ")");

    auto handles = CurlTransfer::NewUrlHandles(m_settings, HeaderLines(headers, headersLength));
    auto transfer = std::make_unique<CurlTransfer>(std::move(handles), address);
    transfer->Open();
    if (scheme == "ftp")
        return std::unique_ptr<CInternetFile>(new CInternetFile(std::move(transfer)));
    return std::make_unique<CHttpFile>(std::move(transfer));
}

std::unique_ptr<CFtpConnection> CInternetSession::GetFtpConnection(const char* server, const char* userName,
                                                                   const char* password, uint16_t port, bool passive)
{
    QOR_CHECK_THREAD(m_thread);
    if (m_settings->closed)
        throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "The internet session is closed");
    return CFtpConnection::Connect(*this, server, userName, password, port, passive);
}

bool CInternetSession::EnableStatusCallback(bool enable)
{
    m_settings->statusEnabled = enable;
    return true;
}

void CInternetSession::OnStatusCallback(uintptr_t, uint32_t, const void*, uint32_t) {}

void CInternetSession::SetAbortFlag(const std::atomic<bool>* flag)
{
    m_settings->abortFlag = flag;
}

void CInternetSession::Close()
{
    m_settings->closed = true;
    m_settings->spareUrlHandles.reset();
    m_settings->pool.reset();
}

void CInternetSession::SetDefaultTimeouts(long connectSeconds, long receiveSeconds)
{
    g_connectSeconds = connectSeconds;
    g_receiveSeconds = receiveSeconds;
}

void CInternetSession::SetExtraCaFile(const std::string& pemPath)
{
    std::lock_guard<std::mutex> lock(g_caLock);
    g_extraCaFile = pemPath;
}

const CInternetSession::Settings& CInternetSession::GetSettings() const
{
    return *m_settings;
}

void CInternetSession::RaiseStatus(uint32_t status, const void* info, uint32_t infoLength)
{
    m_settings->Raise(status, info, infoLength);
}
