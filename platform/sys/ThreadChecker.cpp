#include "platform/sys/ThreadChecker.h"

#include <cstdio>
#include <cstdlib>

bool ThreadChecker::OnBoundThread() const
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id bound;
    // Unbound (the default id): this thread takes it.
    return m_bound.compare_exchange_strong(bound, self) || bound == self;
}

void ThreadChecker::Broken(const char* file, int line, const char* function)
{
    // Standard error rather than the diagnostics: this must show whatever the log settings.
    std::fprintf(stderr, "%s:%d: %s called on the wrong thread\n", file, line, function);
    std::abort();
}
