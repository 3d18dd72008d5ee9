#pragma once
#include <atomic>
#include <thread>

// The debug builds' check of a thread promise. A class whose header says it is used on one
// thread holds a ThreadChecker and names it in QOR_CHECK_THREAD at its calls: the first
// checked call binds the checker to its thread, and a call from another thread ends the
// program at once with a diagnostic naming the call, where a race would otherwise corrupt
// state quietly and far from its cause. QOR_CHECK_THREAD_IS checks a condition of the caller's
// own (the window layer: "this is the UI thread"). With NDEBUG both are empty and cost nothing.
class ThreadChecker
{
public:
    // True on the bound thread; the first call binds it. Any thread.
    bool OnBoundThread() const;
    // The next call binds again: for an object handed over to another thread.
    void Detach() { m_bound.store(std::thread::id()); }

    // Writes "<file>:<line>: <function> called on the wrong thread" and aborts.
    [[noreturn]] static void Broken(const char* file, int line, const char* function);

private:
    mutable std::atomic<std::thread::id> m_bound{};
};

#ifdef NDEBUG
#define QOR_CHECK_THREAD(checker) ((void)0)
#define QOR_CHECK_THREAD_IS(onThread) ((void)0)
#else
#define QOR_CHECK_THREAD(checker) \
    ((checker).OnBoundThread() ? (void)0 : ThreadChecker::Broken(__FILE__, __LINE__, __func__))
#define QOR_CHECK_THREAD_IS(onThread) ((onThread) ? (void)0 : ThreadChecker::Broken(__FILE__, __LINE__, __func__))
#endif
