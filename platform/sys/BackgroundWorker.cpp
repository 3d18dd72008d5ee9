/*
 * Runs posted tasks on one lazily started thread, with FIFO order kept by a deque under one mutex.
 * Post queues a task and wakes the thread. Run drops the lock while a task runs, so new posts are
 * never held up by the work.
 */
#include "platform/sys/BackgroundWorker.h"

#include <thread>

bool BackgroundWorker::Post(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The cap is checked before the thread is started, so a full queue never starts a thread.
    if (m_waiting.size() >= m_mostWaiting)
        return false;
    if (!m_started) {
        try {
            // Detached: it may still wait for work while the process ends.
            std::thread(&BackgroundWorker::Run, this).detach();
        } catch (...) {
            return false;
        }
        m_started = true;
    }
    try {
        m_waiting.push_back(std::move(task));
    } catch (...) {
        return false;
    }
    m_wake.notify_one();
    return true;
}

void BackgroundWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // The wait tests its predicate, so a task queued before Run first waits is not missed.
        m_wake.wait(lock, [this] { return !m_waiting.empty(); });
        std::function<void()> task = std::move(m_waiting.front());
        m_waiting.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}
