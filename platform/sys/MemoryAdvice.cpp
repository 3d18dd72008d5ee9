#include "platform/sys/MemoryAdvice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Below this the faults saved do not pay for the system call.
constexpr size_t kLargeBufferBytes = 4u * 1024u * 1024u;

} // namespace

void MemoryAdvice::WillFillLargeBuffer(void* data, size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    // Workaround: filling a fresh buffer of 100 MiB costs some 25,600 first-touch faults of
    // 4 KB pages, about 40% of a fast local fetch; with transparent huge pages in "madvise"
    // mode (as on our machines) only advised ranges get 2 MiB pages, one fault each. Harmless
    // where huge pages are off or unknown: the advice is ignored or refused and nothing
    // changes. It can go when our terminals run with huge pages "always", or when bodies stop
    // being held whole.
    if (data == nullptr || bytes < kLargeBufferBytes)
        return;
    long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    const uintptr_t mask = static_cast<uintptr_t>(page) - 1;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + mask) & ~mask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~mask;
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}
