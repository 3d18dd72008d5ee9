#pragma once
// Internal to platform/ui: the toolkit side of the windows the layer makes itself (child
// windows of CWnd::Create, CFrameWndEx's content). Such a window is an input box (or a
// plain drawn widget) holding a GtkFixed for its children; GTK's "draw" becomes
// WM_ERASEBKGND then WM_PAINT over the same cairo context, or in WM_PAINT's place what GetDC
// last drew outside painting, and the children are drawn on top. UI thread only.
#include <functional>

#include "platform/ui/CWnd.h"

// The operations kWindowOpMessage (MessageTypes.h) carries from other programs.
enum WindowOp : WPARAM
{
    kOpIsIconic = 1,
    kOpShow = 2,
    kOpForeground = 3,
};

struct WndWidgets
{
    // Makes wnd's widget of the given kind (not shown), attaches it as wnd's own and connects
    // drawing and the mouse. Returns the GtkWidget*.
    static void* MakeChild(CWnd& wnd, CWnd::WindowKind kind);
    // The content of a top-level window: a container box with a GtkFixed, drawn and taking
    // the mouse as a child container does. The top-level window itself is attached by the
    // caller; returns the box (a GtkWidget*) to add to it.
    static void* MakeContent(CWnd& wnd);

    // Puts a child's widget into its parent's GtkFixed at x, y with the given size.
    static void Place(CWnd& parent, void* widget, int x, int y, int width, int height);
    // Sets the size the window's widgets ask for.
    static void SetSize(CWnd& wnd, int width, int height);

    // Drops what GetDC drew outside painting and asks for a redraw (children too).
    static void Invalidate(CWnd& wnd, bool children);
    // The windows of this process whose widgets sit directly in wnd's GtkFixed.
    static void ForEachChild(CWnd& wnd, const std::function<void(CWnd&)>& fn);

    // A cairo context over a new outside-painting layer of wnd, which replaces the one drawn
    // before; the caller destroys it. Until wnd is next invalidated the layer is drawn in
    // place of WM_PAINT (after WM_ERASEBKGND). Shown on the window with Commit.
    static void* OverlayContext(CWnd& wnd);
    static void CommitOverlay(CWnd& wnd);

    // Releases what the functions above keep for wnd (overlay, hover wait).
    static void Release(CWnd& wnd);

    // TrackMouseEvent for a window of this process.
    static void Track(CWnd& wnd, DWORD flags, DWORD hoverMs);
};
