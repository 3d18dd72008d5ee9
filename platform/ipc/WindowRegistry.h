#pragma once
#include <functional>
#include <string>

#include "platform/ipc/MessageTypes.h"

// The per-user registry of top-level windows that lets programs of the same user find each
// other's windows by class name or caption and send them messages synchronously.
// Each registered window has an endpoint: a Unix socket in the per-user folder
// ($XDG_RUNTIME_DIR/qorweb, else /tmp/qorweb-<uid>; mode 0700, owner checked; a folder
// that fails the check is not used, and nothing is registered or found), with its class
// name and caption beside it. A connection from a process of another user is refused
// (peer credentials), and so is an endpoint that is not owned by this user.
// Incoming messages are handled on the UI thread, from the GLib main loop, and also while
// this program itself waits in a send to another program (so sends can nest). A request's
// bytes are read as they arrive: a connection that stays silent holds up nothing, and is
// dropped unanswered after 3 s. Other programs may send only messages whose parameters
// are numbers or carried bytes: WM_COPYDATA, WM_CLOSE, WM_COMMAND (its lParam, a control of
// the sender, arrives as 0), the layer's window operations (WindowActions.h) and private
// messages from WM_USER up to 0xBFFF, which therefore never carry a pointer. Every other
// message (painting, sizing, mouse input, a window's own life) is refused: its send gives 0,
// its post FALSE, and the window never sees it.
// UI thread only (the thread that uses the registry first), except Folder.
class WindowRegistry
{
public:
    // How a registered window takes the messages of other programs: its handle, and the
    // callbacks that send (waiting for the result) and post a message to it on the UI thread.
    // The registry knows nothing else of windows.
    struct Endpoint
    {
        HWND handle = nullptr;
        std::function<LRESULT(UINT, WPARAM, LPARAM)> send;
        std::function<BOOL(UINT, WPARAM, LPARAM)> post;
    };

    // Makes the window that key stands for findable under className and caption (a window
    // already registered under key gets the new names). False when no endpoint can be made.
    static bool Register(const void* key, Endpoint endpoint, const std::string& className,
                         const std::string& caption);
    // A new caption for a registered window.
    static void UpdateCaption(const void* key, const std::string& caption);
    // Removes the window's endpoint; messages sent to it afterwards fail.
    static void Unregister(const void* key);

    // A live top-level window whose class (when className is not null) and caption (when
    // caption is not null) match exactly; windows of this process included. Endpoints of
    // programs that have ended are cleaned up on the way. Null when none.
    static HWND Find(const char* className, const char* caption);

    // Sends to another program's window and waits for its handler's result, handling
    // messages sent to this program's windows meanwhile. WM_COPYDATA carries its block's
    // code and up to 1 MiB of bytes (the receiver's handler gets wParam 0 and a block whose
    // lpData points to the bytes, null when there are none); other messages carry wParam
    // and lParam as numbers. Returns 0 when the window is gone, dies or refuses the sender.
    static LRESULT SendRemote(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // SendRemote that waits for the receiver's answer at most timeoutMs (the connection and
    // the request's bytes may take longer while the receiver's queue is full). False, with
    // result 0, when SendRemote would give 0 for a lost window, and when no answer came in
    // time: then late is true (the receiver may still handle the message later).
    static bool SendRemoteWithin(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs,
                                 LRESULT& result, bool& late);
    // Delivers without waiting for the result (still connects and hands the message over:
    // messages sent to this program meanwhile are handled). FALSE when the window is gone,
    // and for WM_COPYDATA, whose bytes cannot wait in a queue.
    static BOOL PostRemote(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The per-user folder in use, "" when none passes the checks. Any thread.
    static std::string Folder();
};
