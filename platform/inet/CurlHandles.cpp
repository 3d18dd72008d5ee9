#include "platform/inet/CurlHandles.h"

#include <curl/curl.h>

#include "platform/inet/CInternetException.h"
#include "platform/inet/CurlPool.h"
#include "platform/inet/InternetDefs.h"

static_assert(CURL_ERROR_SIZE == CurlTransfer::Handles::kErrorBufferBytes);

namespace {

// Receive buffer: larger than curl's 16 KB default, which reads a fast link in too many small
// pieces. Not much larger: a pause (a full BodyStage) makes curl set aside, by copying, what
// is left of the buffer it is handing over; 64 KB measured as fast as 128 or 256 KB.
constexpr long kReceiveBufferBytes = 64 * 1024;
constexpr long kMaxRedirects = 10;

} // namespace

void CurlTransfer::Handles::EasyDeleter::operator()(void* easy) const
{
    curl_easy_cleanup(easy);
}

void CurlTransfer::Handles::SlistDeleter::operator()(curl_slist* list) const
{
    curl_slist_free_all(list);
}

std::shared_ptr<CurlTransfer::Handles>
CurlTransfer::Handles::ForUrl(std::shared_ptr<CInternetSession::Settings> settings,
                              const std::vector<std::string>& extraHeaders)
{
    if (!settings->pool)
        settings->pool = std::make_shared<Pool>();
    std::shared_ptr<Handles> handles = std::move(settings->spareUrlHandles);
    if (handles) {
        // Every option back to curl's default; the share and its connections stay.
        curl_easy_reset(handles->easy.get());
        handles->headers.reset();
    } else {
        std::shared_ptr<Pool> pool = settings->pool;
        handles = std::make_shared<Handles>(std::move(settings), std::move(pool));
    }
    handles->SetCommonOptions();
    CURL* easy = handles->easy.get();
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A proxy's answer to CONNECT is not the server's answer.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    for (const std::string& header : extraHeaders) {
        curl_slist* grown = curl_slist_append(handles->headers.get(), header.c_str());
        if (grown == nullptr)
            throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "Out of memory");
        handles->headers.release();
        handles->headers.reset(grown);
    }
    if (handles->headers)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles->headers.get());
    return handles;
}

std::shared_ptr<CurlTransfer::Handles>
CurlTransfer::Handles::ForFtp(std::shared_ptr<CInternetSession::Settings> settings, const std::string& user,
                              const std::string& password, bool passive)
{
    auto handles = std::make_shared<Handles>(std::move(settings), nullptr);
    handles->SetCommonOptions();
    CURL* easy = handles->easy.get();
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    if (!user.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    }
    // Active mode: the server connects back to the address of our control connection.
    if (!passive)
        curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
    return handles;
}

void CurlTransfer::Handles::Release(std::shared_ptr<Handles> handles, bool endedCleanly) noexcept
{
    if (!handles || !handles->pool || !endedCleanly || handles.use_count() != 1)
        return;
    CInternetSession::Settings& settings = *handles->settings;
    if (!settings.closed && handles->pool == settings.pool)
        settings.spareUrlHandles = std::move(handles);
}

CurlTransfer::Handles::Handles(std::shared_ptr<CInternetSession::Settings> settings, std::shared_ptr<Pool> pool)
    : settings(std::move(settings)), pool(std::move(pool))
{
    easy.reset(curl_easy_init());
    if (!easy)
        throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "Cannot create a transfer handle");
    errorBuffer[0] = '\0';
    if (this->pool)
        curl_easy_setopt(easy.get(), CURLOPT_SHARE, this->pool->Share());
}

CurlTransfer::Handles::~Handles()
{
    // The easy handle goes before the multi handle, whose cache closes the connections
    // (those of a pool go back to the pool), and before the pool.
    pump.Detach();
    easy.reset();
}

void CurlTransfer::Handles::SetCommonOptions()
{
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    if (settings->connectSeconds > 0) {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, settings->connectSeconds);
        curl_easy_setopt(handle, CURLOPT_ACCEPTTIMEOUT_MS, settings->connectSeconds * 1000L);
    }
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // The extra file takes the place of the system's bundle file; the system's CAs stay
    // trusted through the certificate folder, which curl keeps using.
    if (!settings->extraCaFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, settings->extraCaFile.c_str());
    if (!settings->agent.empty())
        curl_easy_setopt(handle, CURLOPT_USERAGENT, settings->agent.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}
