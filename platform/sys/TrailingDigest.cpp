#include "platform/sys/TrailingDigest.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/sys/BackgroundWorker.h"
#include "platform/sys/Sha256.h"

namespace {

constexpr size_t kReadBytes = 256 * 1024;

} // namespace

// What the writer and the worker share. While busy, only the worker touches the digest; the
// writer waits for !busy before it reads or resets it.
struct TrailingDigest::Lane
{
    mutable std::mutex lock;
    mutable std::condition_variable idle;
    Sha256 digest;
    int fd = -1;
    uint64_t written = 0; // bytes the file holds
    uint64_t hashed = 0;  // bytes the digest holds
    bool busy = false;    // the worker has a task for this lane
    bool failed = false;  // the file could not be read back

    // Hashes what was written and not hashed yet, reading it back from the file, until it has
    // caught up with the writer. Runs on the worker (or on the writer when the worker cannot
    // take it).
    static void CatchUp(const std::shared_ptr<Lane>& lane)
    {
        thread_local std::vector<char> buffer;
        std::unique_lock<std::mutex> hold(lane->lock);
        try {
            buffer.resize(kReadBytes);
        } catch (...) {
            lane->failed = true;
        }
        while (!lane->failed && lane->hashed < lane->written) {
            const uint64_t from = lane->hashed;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(lane->written - from, kReadBytes));
            const int fd = lane->fd;
            hold.unlock();
            ssize_t got;
            do
                got = ::pread(fd, buffer.data(), n, static_cast<off_t>(from));
            while (got < 0 && errno == EINTR);
            if (got > 0)
                lane->digest.Update(buffer.data(), static_cast<size_t>(got));
            hold.lock();
            if (got <= 0)
                lane->failed = true;
            else
                lane->hashed += static_cast<uint64_t>(got);
        }
        lane->busy = false;
        lane->idle.notify_all();
    }

    void WaitIdle(std::unique_lock<std::mutex>& hold) const
    {
        idle.wait(hold, [this] { return !busy; });
    }
};

TrailingDigest::TrailingDigest() : m_lane(std::make_shared<Lane>()) {}

TrailingDigest::~TrailingDigest()
{
    Settle();
}

void TrailingDigest::Written(int fd, const void* data, size_t size)
{
    QOR_CHECK_THREAD(m_thread);
    Lane& lane = *m_lane;
    std::unique_lock<std::mutex> hold(lane.lock);
    lane.fd = fd;
    if (!lane.busy && lane.hashed == lane.written && lane.written + size <= kInlineBytes) {
        lane.digest.Update(data, size);
        lane.hashed += size;
        lane.written += size;
        return;
    }
    lane.written += size;
    if (lane.busy)
        return; // the worker's task goes on to these bytes
    lane.busy = true;
    // Never destroyed: its thread may run while the process ends.
    static BackgroundWorker* const worker = new BackgroundWorker(1024);
    std::shared_ptr<Lane> shared = m_lane;
    hold.unlock();
    if (!worker->Post([shared] { Lane::CatchUp(shared); }))
        Lane::CatchUp(shared);
}

void TrailingDigest::Settle() const
{
    QOR_CHECK_THREAD(m_thread);
    std::unique_lock<std::mutex> hold(m_lane->lock);
    m_lane->WaitIdle(hold);
}

std::string TrailingDigest::HexDigest() const
{
    QOR_CHECK_THREAD(m_thread);
    std::unique_lock<std::mutex> hold(m_lane->lock);
    m_lane->WaitIdle(hold);
    return m_lane->failed ? std::string() : m_lane->digest.HexDigest();
}

void TrailingDigest::Reset()
{
    QOR_CHECK_THREAD(m_thread);
    std::unique_lock<std::mutex> hold(m_lane->lock);
    m_lane->WaitIdle(hold);
    m_lane->digest.Reset();
    m_lane->fd = -1;
    m_lane->written = 0;
    m_lane->hashed = 0;
    m_lane->failed = false;
}
