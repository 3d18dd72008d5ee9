#pragma once
#include <memory>
#include <string>

#include "platform/ui/CWnd.h"

class CView;

// The print command: Ctrl+P in a frame, carried out by its active view.
constexpr UINT ID_FILE_PRINT = 57607;

// What a frame is made with; PreCreateWindow may change it.
struct CREATESTRUCT
{
    std::string lpszClass; // the name other programs find the window by with FindWindowA
    std::string lpszName;  // the caption
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int cx = 800;
    int cy = 600;
};

// A borderless top-level window that holds child windows at pixel rectangles, registered
// under its class name and caption so that other programs find it. Minimising, maximising
// and keeping above other windows are asked of the desktop's window manager; without one
// they have no effect. Minimising is seen back as WM_SIZE with SIZE_MINIMIZED, every other
// size change as WM_SIZE with SIZE_RESTORED or SIZE_MAXIMIZED and the new client size in
// lParam (width low word, height high word). The window's close button sends WM_CLOSE.
// Whenever the window is shown or restored, the modal boxes open over it (dialogs and message
// boxes it owns) come on top of it with the focus.
// Ctrl+P sends the frame WM_COMMAND ID_FILE_PRINT; a command the frame leaves to its default
// handling goes on to the active view.
// UI thread only.
class CFrameWndEx : public CWnd
{
public:
    CFrameWndEx();
    ~CFrameWndEx() override;

    // Fills in the creation record; FALSE refuses the creation. The default keeps it.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    // PreCreateWindow with the caption lpszTitle, then Create. The window is not shown.
    BOOL LoadFrame(const char* lpszTitle);
    // Makes the window (hidden) with the class name, caption and size given; WM_CREATE is
    // sent once it exists (-1 destroys it again). pParentWnd and nID are not used. FALSE
    // when the window exists already or WM_CREATE refused.
    BOOL Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle, const CRect& rect,
                CWnd* pParentWnd = nullptr, UINT nID = 0) override;

    // SW_SHOWMAXIMIZED shows the window maximised, SW_SHOWMINIMIZED and SW_MINIMIZE
    // minimise it, SW_HIDE hides it, SW_RESTORE shows it again from minimised or hidden
    // (maximised when it was), SW_SHOW and SW_SHOWNORMAL show it. Returns whether it was
    // visible before.
    BOOL ShowWindow(int nCmdShow) override;
    BOOL IsIconic() const override;
    // HWND_TOPMOST keeps the window above the others for the rest of its life; position and
    // size are not changed by this call.
    BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    // Raises the window, shows it and gives it the input focus.
    BOOL SetForegroundWindow() override;
    // The same, asked for by a user's input event at dwInputTime (the X server's time of
    // the event, 0: now), so that the window manager's focus-stealing rules let the window
    // come to the front even when another program has the focus.
    BOOL SetForegroundWindowAt(DWORD dwInputTime);
    // The window's icon from a PNG resource embedded under "/qor/icons/<id>.png", also for a
    // window made later; a missing resource leaves the icon as it is.
    void SetIconResource(UINT nIDIcon);
    // Centres the window on its screen when it is not maximised.
    void CenterWindow();
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) override;
    void GetWindowRect(CRect* lpRect) const override;

    void SetActiveView(CView* pView, BOOL bNotify = TRUE);
    CView* GetActiveView() const { return m_pActiveView; }

    // WM_SYSCOMMAND SC_RESTORE: restores. WM_ERASEBKGND: with an active view nothing is
    // erased; before one exists the window is filled with the window colour. WM_COMMAND: to
    // the active view.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL DestroyWindow() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    CView* m_pActiveView = nullptr;
};
