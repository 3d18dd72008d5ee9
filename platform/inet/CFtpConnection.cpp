#include "platform/inet/CFtpConnection.h"

#include <cstdlib>

#include "platform/inet/CInternetException.h"
#include "platform/inet/CInternetFile.h"
#include "platform/inet/CInternetSession.h"
#include "platform/inet/CurlTransfer.h"
#include "platform/inet/InternetUrl.h"
#include "platform/inet/SessionSettings.h"

namespace {

// The URL path of a server path: "/" first means the server's root ("%2F" to curl),
// anything else is relative to the login folder. Every part is percent-encoded.
std::string UrlPathOf(const char* path)
{
    std::string text = path != nullptr ? path : "";
    bool fromRoot = !text.empty() && text.front() == '/';
    // Empty parts (doubled or leading slashes) name no folder.
    std::string parts;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('/', pos);
        std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!part.empty())
            parts += (parts.empty() ? "" : "/") + part;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return std::string(fromRoot ? "/%2F" : "/") + InternetUrl::EscapePath(parts);
}

bool IsHostChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == ':';
}

// "ftp://host:port" of a server given as "host", "host:port" or "ftp://host[:port][/]".
std::string BaseUrlOf(const char* server, uint16_t port)
{
    std::string text = server != nullptr ? server : "";
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (text.size() >= 6 && (text.compare(0, 6, "ftp://") == 0 || text.compare(0, 6, "FTP://") == 0))
        text.erase(0, 6);
    text = text.substr(0, text.find('/'));

    std::string host;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos)
            throw CInternetException(ERROR_INTERNET_INVALID_URL, "Bad FTP server name: " + text);
        host = text.substr(0, close + 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                throw CInternetException(ERROR_INTERNET_INVALID_URL, "Bad FTP server name: " + text);
            portText = text.substr(close + 2);
        }
    } else if (text.find(':') != text.rfind(':')) {
        host = "[" + text + "]"; // a bare IPv6 address
    } else {
        size_t colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos)
            portText = text.substr(colon + 1);
    }
    bool hostOk = !host.empty();
    for (char c : host)
        hostOk = hostOk && (IsHostChar(c) || c == '[' || c == ']');
    if (!hostOk)
        throw CInternetException(ERROR_INTERNET_INVALID_URL, "Bad FTP server name: " + text);

    unsigned long number = INTERNET_DEFAULT_FTP_PORT;
    if (!portText.empty()) {
        char* end = nullptr;
        number = std::strtoul(portText.c_str(), &end, 10);
        if (*end != '\0' || number == 0 || number > 65535)
            throw CInternetException(ERROR_INTERNET_INVALID_URL, "Bad FTP server port: " + text);
    }
    if (port != INTERNET_INVALID_PORT_NUMBER)
        number = port;
    return "ftp://" + host + ":" + std::to_string(number);
}

} // namespace

struct CFtpConnection::Impl
{
    std::shared_ptr<CInternetSession::Settings> settings;
    std::shared_ptr<CurlTransfer::Handles> handles; // null once closed
    std::string baseUrl;                            // "ftp://host:port", no user
};

CFtpConnection::CFtpConnection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl))
{
    QOR_CHECK_THREAD(m_thread); // bound to the thread that made it
}

CFtpConnection::~CFtpConnection()
{
    Close();
}

std::unique_ptr<CFtpConnection> CFtpConnection::Connect(CInternetSession& session, const char* server,
                                                        const char* userName, const char* password, uint16_t port,
                                                        bool passive)
{
    auto impl = std::make_unique<Impl>();
    impl->settings = session.ShareSettings();
    impl->baseUrl = BaseUrlOf(server, port);
    impl->handles = CurlTransfer::NewFtpHandles(impl->settings, userName != nullptr ? userName : "",
                                                password != nullptr ? password : "", passive);
    // Log in now: an info request on the login folder.
    CurlTransfer login(impl->handles, impl->baseUrl + "/", true);
    if (!login.Probe())
        throw CInternetException(ERROR_INTERNET_EXTENDED_ERROR, "Login folder not found (" + impl->baseUrl + ")");
    login.Close();
    return std::unique_ptr<CFtpConnection>(new CFtpConnection(std::move(impl)));
}

std::unique_ptr<CInternetFile> CFtpConnection::OpenFile(const char* remotePath, uint32_t access, uint32_t /*flags*/,
                                                        uintptr_t /*context*/, uint64_t startAt)
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_impl->handles)
        throw CInternetException(ERROR_INTERNET_CONNECTION_ABORTED, "The FTP connection is closed");
    if (access != GENERIC_READ)
        throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "FTP files can only be opened for reading");
    auto transfer =
        std::make_unique<CurlTransfer>(m_impl->handles, m_impl->baseUrl + UrlPathOf(remotePath), false, startAt);
    transfer->Open();
    return std::unique_ptr<CInternetFile>(new CInternetFile(std::move(transfer)));
}

bool CFtpConnection::FindRemote(const char* path, uint64_t& length, int64_t& time)
{
    QOR_CHECK_THREAD(m_thread);
    length = 0;
    time = -1;
    if (!m_impl->handles)
        throw CInternetException(ERROR_INTERNET_CONNECTION_ABORTED, "The FTP connection is closed");
    CurlTransfer probe(m_impl->handles, m_impl->baseUrl + UrlPathOf(path), true);
    if (!probe.Probe())
        return false;
    int64_t size = probe.ContentLength();
    length = size > 0 ? static_cast<uint64_t>(size) : 0;
    time = probe.FileTime();
    return true;
}

void CFtpConnection::Close()
{
    if (!m_impl || !m_impl->handles)
        return;
    m_impl->settings->Raise(INTERNET_STATUS_CLOSING_CONNECTION);
    m_impl->handles.reset();
    m_impl->settings->Raise(INTERNET_STATUS_CONNECTION_CLOSED);
}
