#include "platform/sys/CrashPoint.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

// The flush after which the program ends; 0 for never. Read once.
long CrashAt()
{
    static const long at = [] {
        const char* value = std::getenv("QOR_CRASH_AT_SYNC");
        return value ? std::strtol(value, nullptr, 10) : 0L;
    }();
    return at;
}

} // namespace

bool CrashPoint::Synced(bool ok)
{
    static std::atomic<long> synced{0};
    if (ok && CrashAt() > 0 && synced.fetch_add(1) + 1 == CrashAt())
        std::raise(SIGKILL);
    return ok;
}
