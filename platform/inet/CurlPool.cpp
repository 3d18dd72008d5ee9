/*
 * Creates the curl share a session's requests use for kept-alive connections and name look-ups,
 * and routes curl's lock callbacks to one mutex per kind of shared data.
 */
#include "platform/inet/CurlPool.h"

#include <curl/curl.h>

#include "platform/inet/CInternetException.h"
#include "platform/inet/InternetDefs.h"

// Each curl_lock_data value must index its own mutex.
static_assert(CURL_LOCK_DATA_LAST <= CurlTransfer::Pool::kLockKinds);

namespace {

void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<CurlTransfer::Pool*>(user)->LockOf(static_cast<size_t>(data)).lock();
}

void Unlock(CURL*, curl_lock_data data, void* user)
{
    static_cast<CurlTransfer::Pool*>(user)->LockOf(static_cast<size_t>(data)).unlock();
}

} // namespace

CurlTransfer::Pool::Pool() : m_share(curl_share_init())
{
    if (m_share == nullptr)
        throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "Cannot create a connection pool");
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &Unlock);
    // The callbacks find the pool through this pointer, so a Pool may not be copied or moved.
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

CurlTransfer::Pool::~Pool()
{
    curl_share_cleanup(m_share);
}
