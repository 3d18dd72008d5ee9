#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

// A thread of its own that runs the tasks posted to it, one after another in the order they
// came, for work that need not hold up the thread that has it (the updater's download
// thread). The thread starts with the first task and runs until the process ends, so a
// worker is made once and never destroyed (a function-local static pointer to it). Safe
// from any thread.
class BackgroundWorker
{
public:
    explicit BackgroundWorker(size_t mostWaiting) : m_mostWaiting(mostWaiting) {}
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Queues task. False, with the task not taken, when mostWaiting tasks wait already or the
    // thread cannot be started: the caller then does the work itself.
    bool Post(std::function<void()> task);

private:
    void Run();

    const size_t m_mostWaiting;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_waiting;
    bool m_started = false;
};
