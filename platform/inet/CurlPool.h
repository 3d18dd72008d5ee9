#pragma once
// Internal to platform/inet.
#include <cstddef>
#include <mutex>

#include "platform/inet/CurlTransfer.h"

// A session's idle connections (and its name look-ups), kept for its next requests: a curl
// share of the connection cache and the DNS cache. Each request's easy handle is set to use
// it, so that a request finds the kept-alive connection its predecessor left behind. A
// session is used by one thread at a time, but its handles may be made on one thread and
// used on another, so curl's accesses are still locked. Throws CInternetException when it
// cannot be made.
class CurlTransfer::Pool
{
public:
    Pool();
    // Every easy handle using the pool is gone by now (each holds the pool); the idle
    // connections are closed here.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // The curl share (a CURLSH*), for CURLOPT_SHARE.
    void* Share() const { return m_share; }

    // The lock of one kind of shared data (curl_lock_data); for curl's lock callbacks.
    std::mutex& LockOf(size_t kind) { return m_locks[kind < kLockKinds ? kind : 0]; }

    static constexpr size_t kLockKinds = 16; // at least CURL_LOCK_DATA_LAST

private:
    void* m_share;
    std::mutex m_locks[kLockKinds];
};
