#pragma once
// Internal to platform/ui: the toolkit side of one CWnd. The window holds it for its whole
// life; the layer's classes reach a window's widget, its handle and its drawing through it.
// Toolkit types are only declared here, so that including this header pulls in no toolkit
// header. UI thread only, except where a member says otherwise.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CWnd.h"
#include "platform/ui/SignalConnection.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFixed GtkFixed;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// The operations kWindowOpMessage (MessageTypes.h) carries from other programs.
enum WindowOp : WPARAM
{
    kOpIsIconic = 1,
    kOpShow = 2,
    kOpForeground = 3,
};

class NativeWindow
{
public:
    explicit NativeWindow(CWnd& wnd);
    // Releases what is still held (as Release(false)).
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // The handle, null while the window does not exist.
    HWND Handle() const { return m_hWnd.get(); }
    // Names the window while it exists, 0 when there is none; every window made gets a new
    // one. Queued messages and tasks carry it. Any thread.
    uint64_t Serial() const { return m_serial.load(); }
    // Gives the window its handle (once) and makes it findable by handle and serial; the
    // first window binds the UI thread.
    void AttachHandle();
    // The handle and serial go: queued messages for the window are dropped from now on.
    void DetachHandle();
    // The window of this process behind hWnd, or null. Any thread.
    static CWnd* FromHandle(HWND hWnd);
    // Hands a queued message to the window named by serial when it still exists; 0 otherwise.
    static LRESULT Deliver(uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam);
    // Runs a queued task for the window named by serial when it still exists; false otherwise.
    static bool RunTask(uint64_t serial, const std::function<void()>& task);

    // Gives the window its widget (a reference is taken) and its handle. ownsWidget: the
    // widget is destroyed when the window goes (not so for a resource's control).
    void Attach(GtkWidget* widget, bool ownsWidget);
    // A dialog resource's control: attaches widget (not owned: the resource keeps it) with
    // text as the window text, taken as the resource shows it.
    void AttachControl(GtkWidget* widget, const std::string& text);
    // Ends the toolkit side: timers stop, signal handlers go, the registration goes, an
    // owned widget is destroyed, the reference is dropped and the handle goes. Sends
    // nothing. When the window was the application's main window, the application loses it
    // and WM_QUIT is posted (only when asked: as a window being destroyed, not a CWnd dying).
    void Release(bool endsMainWindow);
    // Marks the window as being destroyed; false when it does not exist or is being
    // destroyed already (a DestroyWindow from its own WM_DESTROY). Release clears the mark.
    bool BeginDestroy();

    GtkWidget* Widget() const { return m_widget; }
    // The widget as a top-level window, null when it is none.
    GtkWindow* TopLevel() const;

    // Shows the window text: a top-level window's title, a label's or button's text; a window
    // that draws its text itself is invalidated.
    void ShowText(const std::string& text);
    // Shows or hides the widget; returns whether it was visible before.
    bool Show(bool show);
    bool IsVisible() const;
    // Returns whether it was disabled before.
    bool Enable(bool enable);
    bool IsEnabled() const;
    // A progress bar's fill, 0 to 1; other widgets ignore it.
    void ShowFraction(double fraction);

    // Connects handler (a GCallback) to signal of instance, or of the window's widget when
    // instance is null (the window must have one then), until Release disconnects it.
    void Connect(const char* signal, void (*handler)(), void* data, GtkWidget* instance = nullptr);

    // WM_TIMER with id every elapseMs until KillTimer or Release; setting an id again
    // restarts it.
    void SetTimer(UINT_PTR id, unsigned elapseMs);
    bool KillTimer(UINT_PTR id);

    // The windows the layer makes itself (child windows of CWnd::Create, CFrameWndEx's
    // content): an input box (or a plain drawn widget) holding a GtkFixed for its children.
    // GTK's "draw" becomes WM_ERASEBKGND then WM_PAINT over the same cairo context, or in
    // WM_PAINT's place what GetDC last drew outside painting; the children are drawn on top.

    // Makes the window's widget of the given kind (not shown), attaches it as the window's
    // own and connects drawing, the mouse or the click.
    GtkWidget* MakeChild(CWnd::WindowKind kind);
    // The content of a top-level window: a container box with a GtkFixed, drawn and taking
    // the mouse as a child container does. The top-level window itself is attached by the
    // caller; returns the box to add to it.
    GtkWidget* MakeContent();
    // The GtkFixed the window's children sit in, null for none.
    GtkFixed* Fixed() const { return m_fixed; }

    // The window's rectangle becomes rect (in its parent) and its widget is put into the
    // parent's GtkFixed there, when the parent has one.
    void PlaceIn(NativeWindow& parent, const CRect& rect);
    // The size the window has (a top-level window's is its allocation).
    void SetSize(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Its rectangle in its parent (a child window).
    CRect Rect() const { return CRect(m_x, m_y, m_x + m_width, m_y + m_height); }

    // Drops what GetDC drew outside painting and asks for a redraw (children too).
    void Invalidate(bool children);
    // The windows of this process whose widgets sit directly in the window's GtkFixed.
    void ForEachChild(const std::function<void(CWnd&)>& fn);

    // The cairo context while the window paints, null otherwise.
    cairo_t* PaintContext() const { return m_paintCr; }
    // A cairo context over a new outside-painting layer, which replaces the one drawn
    // before; the caller destroys it. Until the window is next invalidated the layer is
    // drawn in place of WM_PAINT (after WM_ERASEBKGND). Shown with CommitOverlay.
    cairo_t* OverlayContext();
    void CommitOverlay();

    // TrackMouseEvent for this window.
    void Track(DWORD flags, DWORD hoverMs);

private:
    struct Callbacks; // the toolkit's signal handlers, defined with the members

    GtkWidget* MakeContainer();
    void ConnectContainer(GtkWidget* box);
    void DropOverlay();
    void StopHoverWait();

    CWnd& m_wnd;
    std::unique_ptr<HWND__> m_hWnd;
    // Read from any thread by PostMessage and SendMessage.
    std::atomic<uint64_t> m_serial{0};

    GtkWidget* m_widget = nullptr; // one reference held
    bool m_ownsWidget = false;
    bool m_destroying = false;
    std::vector<SignalConnection> m_connections;
    std::map<UINT_PTR, unsigned> m_timers; // timer id -> GLib source id

    GtkFixed* m_fixed = nullptr;
    cairo_t* m_paintCr = nullptr;
    cairo_surface_t* m_overlay = nullptr; // what GetDC drew outside painting (a recording)
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    DWORD m_trackFlags = 0; // TrackMouseEvent's requests still pending
    unsigned m_hoverSource = 0;
};
