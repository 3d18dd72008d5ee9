/*
 * Hands window messages and tasks to the UI thread through GLib's default main context. Any thread
 * enqueues under g_queueMutex into the sent or the posted deque and attaches an idle source if
 * none is pending; each idle callback takes a single item, sent ones first, and gives it to
 * NativeWindow by serial. Loops form a stack, the application's (id 0) at the bottom; a quit item
 * marks the quit pending and quits every loop. Senders on other threads block on a SendWaiter that
 * the dispatcher fills after handling.
 */
#include "platform/ui/MessageLoop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <glib.h>

#include "platform/ui/NativeWindow.h"

namespace {

// A sender on another thread waits on this until the UI thread has handled its message.
struct SendWaiter
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;
};

struct QueuedMessage
{
    bool quit = false;
    uint64_t serial = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> task; // a task in place of the message
    // Points into the sending thread's stack; set only for sent items, and valid only until
    // finished is set.
    SendWaiter* waiter = nullptr;
};

std::mutex g_queueMutex;
std::deque<QueuedMessage> g_sent;   // from other threads, handled first
std::deque<QueuedMessage> g_posted; // posted messages and WM_QUIT, in order
// At most one idle source is pending at a time; Enqueue attaches one only while this is false.
bool g_dispatchScheduled = false;   // an idle source is attached to take the next one

std::mutex g_threadMutex;
std::atomic<bool> g_haveUiThread{false};
std::thread::id g_uiThread;

// UI thread only.
std::vector<std::pair<uint64_t, GMainLoop*>> g_loops; // innermost last; id 0: the app loop
bool g_quitPending = false;
int g_quitCode = 0;
uint64_t g_nextModalId = 1;

gboolean DispatchOne(gpointer);

// Called with g_queueMutex held.
void ScheduleDispatch()
{
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, DispatchOne, nullptr, nullptr);
    g_source_set_name(source, "qor window messages");
    g_source_attach(source, nullptr); // the default context: the one the UI thread runs
    // The context keeps its own reference once the source is attached, so dropping this one leaves
    // the source alive until it runs and removes itself.
    g_source_unref(source);
    g_dispatchScheduled = true;
}

void Enqueue(QueuedMessage item, bool sent)
{
    std::lock_guard<std::mutex> lock(g_queueMutex);
    (sent ? g_sent : g_posted).push_back(std::move(item));
    if (!g_dispatchScheduled)
        ScheduleDispatch();
}

void HandleQuit(int exitCode)
{
    // The quit stays pending even when no loop runs, so the next RunApp or RunModal ends at once.
    g_quitPending = true;
    g_quitCode = exitCode;
    for (auto& loop : g_loops)
        g_main_loop_quit(loop.second);
}

// Takes one message per turn of the loop; the next one gets a fresh source before this one
// is handled, so that a handler that runs a nested loop does not hold the queue up.
gboolean DispatchOne(gpointer)
{
    QueuedMessage item;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        // Items sent from other threads go before any posted one.
        std::deque<QueuedMessage>& queue = !g_sent.empty() ? g_sent : g_posted;
        // This source ends with this call, so the flag is cleared; a new source is attached below
        // only if items remain.
        g_dispatchScheduled = false;
        if (queue.empty())
            return G_SOURCE_REMOVE;
        item = std::move(queue.front());
        queue.pop_front();
        if (!g_sent.empty() || !g_posted.empty())
            ScheduleDispatch();
    }
    if (item.quit) {
        HandleQuit(static_cast<int>(item.wParam));
        return G_SOURCE_REMOVE;
    }
    LRESULT result = 0;
    // An exception from a handler or task stops here, so the loop goes on and a waiting sender is
    // still woken, with result 0.
    try {
        // A task's result is 1 when its window still existed and the task ran, 0 otherwise;
        // SendTaskFromOtherThread turns that into its bool.
        if (item.task)
            result = NativeWindow::RunTask(item.serial, item.task) ? 1 : 0;
        else
            result = NativeWindow::Deliver(item.serial, item.message, item.wParam, item.lParam);
    } catch (...) {
        if (item.task)
            g_warning("a window's task ended with an exception");
        else
            g_warning("a handler of message 0x%x ended with an exception", item.message);
    }
    if (item.waiter) {
        // Notifying under the lock keeps the sender from returning and destroying the waiter on
        // its stack before notify_all has finished, since it cannot leave wait without the mutex.
        std::lock_guard<std::mutex> lock(item.waiter->mutex);
        item.waiter->result = result;
        item.waiter->finished = true;
        item.waiter->done.notify_all();
    }
    return G_SOURCE_REMOVE;
}

void RunLoop(uint64_t id)
{
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_loops.emplace_back(id, loop);
    g_main_loop_run(loop);
    for (auto it = g_loops.begin(); it != g_loops.end(); ++it) {
        if (it->second == loop) {
            g_loops.erase(it);
            break;
        }
    }
    g_main_loop_unref(loop);
}

} // namespace

void MessageLoop::SetUiThread()
{
    std::lock_guard<std::mutex> lock(g_threadMutex);
    g_uiThread = std::this_thread::get_id();
    g_haveUiThread = true;
}

void MessageLoop::SetUiThreadIfUnset()
{
    std::lock_guard<std::mutex> lock(g_threadMutex);
    if (!g_haveUiThread) {
        g_uiThread = std::this_thread::get_id();
        g_haveUiThread = true;
    }
}

bool MessageLoop::IsUiThread()
{
    // While no UI thread is set, every thread counts as it, so the thread that makes the first
    // window can claim the role.
    if (!g_haveUiThread)
        return true;
    std::lock_guard<std::mutex> lock(g_threadMutex);
    return g_uiThread == std::this_thread::get_id();
}

bool MessageLoop::Post(uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Serial 0 names no window (DetachHandle resets a serial to 0); any other serial is queued
    // unchecked, and Deliver drops the message if its window has gone by then.
    if (serial == 0)
        return false;
    QueuedMessage item;
    item.serial = serial;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    Enqueue(item, false);
    return true;
}

namespace {

LRESULT SendAndWait(QueuedMessage item)
{
    // Lives on the calling thread's stack; only the UI thread's loop fills it, so a send from the
    // UI thread itself would wait forever.
    SendWaiter waiter;
    item.waiter = &waiter;
    Enqueue(std::move(item), true);
    std::unique_lock<std::mutex> lock(waiter.mutex);
    waiter.done.wait(lock, [&] { return waiter.finished; });
    return waiter.result;
}

} // namespace

LRESULT MessageLoop::SendFromOtherThread(uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (serial == 0)
        return 0;
    QueuedMessage item;
    item.serial = serial;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    return SendAndWait(std::move(item));
}

bool MessageLoop::PostTask(uint64_t serial, std::function<void()> task)
{
    if (serial == 0 || !task)
        return false;
    QueuedMessage item;
    item.serial = serial;
    item.task = std::move(task);
    Enqueue(std::move(item), false);
    return true;
}

bool MessageLoop::SendTaskFromOtherThread(uint64_t serial, std::function<void()> task)
{
    if (serial == 0 || !task)
        return false;
    QueuedMessage item;
    item.serial = serial;
    item.task = std::move(task);
    return SendAndWait(std::move(item)) != 0;
}

void MessageLoop::PostQuit(int exitCode)
{
    QueuedMessage item;
    item.quit = true;
    item.wParam = static_cast<WPARAM>(exitCode);
    // WM_QUIT goes with the posted messages, so everything posted before it is handled first;
    // items sent from other threads can still overtake it.
    Enqueue(item, false);
}

int MessageLoop::RunApp()
{
    if (!g_quitPending)
        RunLoop(0);
    g_quitPending = false;
    return g_quitCode;
}

uint64_t MessageLoop::NewModalId()
{
    return g_nextModalId++;
}

bool MessageLoop::RunModal(uint64_t id)
{
    if (g_quitPending)
        return false;
    RunLoop(id);
    return !g_quitPending;
}

void MessageLoop::EndModal(uint64_t id)
{
    for (auto& loop : g_loops) {
        if (loop.first == id)
            g_main_loop_quit(loop.second);
    }
}

bool MessageLoop::QuitPending()
{
    return g_quitPending;
}

int MessageLoop::QuitCode()
{
    return g_quitCode;
}
