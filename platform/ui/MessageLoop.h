#pragma once
#include <cstdint>
#include <functional>

#include "platform/ui/WinTypes.h"

// Internal to platform/ui: the UI thread's message queue and its loops.
//
// Messages posted to a window, and messages sent to it from another thread, wait in one
// queue (sent ones first) and are handed to the window on the UI thread from the toolkit's
// main loop, one per turn of the loop, so that they also arrive while a nested loop runs.
// A message for a window that has gone meanwhile is dropped (a waiting sender gets 0).
//
// WM_QUIT ends every running loop: the innermost first, the outer ones as soon as control
// is back in them. A quit that arrives while no loop runs stays pending until a loop
// starts: a modal loop then ends at once and leaves it pending, the application's loop
// ends at once and takes it.
class MessageLoop
{
public:
    // Makes the calling thread the UI thread. The layer's main does it before InitInstance;
    // otherwise the thread that makes the first window becomes it.
    static void SetUiThread();
    static void SetUiThreadIfUnset();
    // True on the UI thread, and on any thread while there is none yet.
    static bool IsUiThread();

    // Any thread. The window is named by its serial (see NativeWindow.h). False when there is
    // no such window now.
    static bool Post(uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam);
    // Any thread but the UI thread: waits until the UI thread has handled the message.
    static LRESULT SendFromOtherThread(uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam);
    // The same for a task (CWnd::PostTask, CWnd::SendTask): it runs only while the window
    // exists; the send's result says whether it ran.
    static bool PostTask(uint64_t serial, std::function<void()> task);
    static bool SendTaskFromOtherThread(uint64_t serial, std::function<void()> task);
    // Any thread: queues WM_QUIT with exitCode.
    static void PostQuit(int exitCode);

    // UI thread. Runs the application's loop until WM_QUIT and takes the quit; returns its
    // exit code.
    static int RunApp();
    // UI thread. A new id for RunModal.
    static uint64_t NewModalId();
    // UI thread. Runs a nested loop until EndModal(id) or WM_QUIT. False when WM_QUIT ended
    // it (or was pending): the quit stays pending, so the outer loops end too.
    static bool RunModal(uint64_t id);
    // UI thread. Ends the loop that RunModal(id) runs, if it runs.
    static void EndModal(uint64_t id);

    // UI thread. Whether a WM_QUIT is pending; the exit code of the last WM_QUIT (0: none).
    static bool QuitPending();
    static int QuitCode();
};
