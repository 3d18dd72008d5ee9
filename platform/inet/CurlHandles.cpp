#include "platform/inet/CurlHandles.h"

#include <curl/curl.h>

#include "platform/inet/CInternetException.h"
#include "platform/inet/CurlPool.h"
#include "platform/inet/InternetDefs.h"

static_assert(CURL_ERROR_SIZE == CurlTransfer::Handles::kErrorBufferBytes);

void CurlTransfer::Handles::EasyDeleter::operator()(void* easy) const
{
    curl_easy_cleanup(easy);
}

void CurlTransfer::Handles::SlistDeleter::operator()(curl_slist* list) const
{
    curl_slist_free_all(list);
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
