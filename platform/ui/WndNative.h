#pragma once
// Internal to platform/ui: the toolkit side of a CWnd, shared by the layer's source files.
// The widget is held as an untyped pointer so that no header names a toolkit type; only
// the layer's source files turn it back into the toolkit's widget. UI thread only, except
// where a member says otherwise.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/CWnd.h"

struct CWnd::Native
{
    // Names the window while it exists, 0 when there is none. Read from any thread by
    // PostMessage and SendMessage; every window made gets a new one.
    std::atomic<uint64_t> serial{0};
    void* widget = nullptr; // the GtkWidget behind the window; one reference held
    bool ownsWidget = false; // the widget is the window's own (not a resource's): destroyed with it
    bool destroying = false;
    std::vector<unsigned long> handlers;   // signal handlers connected on the widget
    std::map<UINT_PTR, unsigned> timers;   // timer id -> GLib source id

    // Windows made by CWnd::Create and CFrameWndEx (see WndWidgets.h).
    void* fixed = nullptr;   // the GtkFixed the window's children sit in, null for none
    void* paintCr = nullptr; // the cairo context while the window paints
    void* overlay = nullptr; // what GetDC drew outside painting (a cairo recording surface)
    int x = 0;               // a child's place in its parent
    int y = 0;
    int width = 0;
    int height = 0;
    DWORD trackFlags = 0;    // TrackMouseEvent's requests still pending
    unsigned hoverSource = 0;
    bool pointerInside = false;
};

// The layer's access to what CWnd keeps for its window kinds (a friend of CWnd).
struct WndAccess
{
    using Native = CWnd::Native;

    static Native& NativeOf(CWnd& wnd) { return *wnd.m_pNative; }
    static std::string& TextOf(CWnd& wnd) { return wnd.m_strText; }

    // Gives wnd its native widget (a GtkWidget*, a reference is taken) and its handle.
    // ownsWidget: the widget is destroyed when the window goes.
    static void Attach(CWnd& wnd, void* widget, bool ownsWidget);
    // Registers a top-level window for other programs under className and its caption.
    static void RegisterTopLevel(CWnd& wnd, const std::string& className) { wnd.RegisterTopLevel(className); }
    // Ends the toolkit side: timers stop, signal handlers go, the registration goes, an
    // owned widget is destroyed, the reference is dropped and the handle goes. Sends
    // nothing. When wnd was the application's main window, the application loses it and
    // WM_QUIT is posted (only when asked: as a window being destroyed, not a CWnd dying).
    static void Release(CWnd& wnd, bool endsMainWindow);
    // Hands a queued message to the window named by serial when it still exists; 0 otherwise.
    static LRESULT Deliver(uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam);
    // Runs a queued task for the window named by serial when it still exists; false otherwise.
    static bool RunTask(uint64_t serial, const std::function<void()>& task);
};
