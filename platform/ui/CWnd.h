#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/CRect.h"
#include "platform/ui/WinTypes.h"

class CDC;
class CWnd;
class NativeWindow;

// A handler bound in a message table: the message's two parameters in, its result out.
using AFX_PMSG = LRESULT (CWnd::*)(WPARAM, LPARAM);

// One row of a message table: message, for WM_COMMAND and WM_TIMER the id it applies to
// (0 for all), and the handler.
struct AFX_MSGMAP_ENTRY
{
    UINT nMessage;
    UINT_PTR nID;
    AFX_PMSG pfn;
};

// A class's message table and its base class's, searched derived first. Entries end with
// a row whose nMessage is 0.
struct AFX_MSGMAP
{
    const AFX_MSGMAP* pBaseMap;
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Binds a handler of a derived class into its table:
//   static const AFX_MSGMAP_ENTRY entries[] = {
//       {WM_TIMER, 0, ON_MESSAGE_HANDLER(CMyDlg::OnTimerMessage)}, {0, 0, nullptr}};
template <class T>
constexpr AFX_PMSG ON_MESSAGE_HANDLER(LRESULT (T::*pfn)(WPARAM, LPARAM))
{
    return static_cast<AFX_PMSG>(pfn);
}

struct HWND__;

// A window of the layer. Every call is made on the UI thread (the thread that runs the
// application's loop) unless it says otherwise. Top-level windows made through the layer
// are registered under their class name and caption, so that other programs of the same
// user find them with FindWindowA and send them WM_COPYDATA.
class CWnd
{
public:
    // What CWnd::Create makes: a window that takes the mouse and holds children, a window
    // that only draws (the mouse goes to the window beneath), or the toolkit's push button
    // showing the window text.
    enum class WindowKind
    {
        Container,
        Passive,
        PushButton,
    };

    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The handle, null before the window is made and after it is destroyed.
    HWND GetSafeHwnd() const;
    // The window's toolkit side, for the layer's own classes (NativeWindow.h is internal to
    // the layer). It lives as long as the CWnd.
    NativeWindow& GetNative() const { return *m_pNative; }
    // The window of this process behind hWnd, or null (another program's window, or gone).
    static CWnd* FromHandle(HWND hWnd);

    // Runs the message through the message tables (derived class first); a message no table
    // binds goes to DefWindowProc. Called by the layer on the UI thread.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default handling: WM_CLOSE destroys the window; everything else gives 0.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Queues the message for the UI thread's loop; FALSE when there is no window, and a
    // window that is gone by then does not get it. WM_QUIT ends the innermost running loop
    // (a modal dialog's) and then the outer ones, up to the application's. Any thread.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Handles the message now on the UI thread and returns its result (0 when there is no
    // window). From another thread the caller waits until the UI thread has handled it;
    // the UI thread must be running a loop then. Any thread.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Work for the window on the UI thread, typed: what it needs travels in the task, not in
    // members of the window. PostTask queues it with the posted messages, in order, and
    // returns at once; SendTask runs it now on the UI thread, and from another thread waits
    // until the UI thread has run it (the UI thread must be running a loop then). Both return
    // FALSE when there is no window; a window that is gone by the time the task's turn comes
    // drops it (SendTask then returns FALSE). Any thread.
    BOOL PostTask(std::function<void()> task);
    BOOL SendTask(std::function<void()> task);

    // WM_TIMER with wParam nIDEvent every nElapse ms until KillTimer; setting an id again
    // restarts it. Returns nIDEvent, 0 when there is no window. A timer does not fire again
    // while its own handler still runs (for example in a nested loop).
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // The caption of a top-level window, the text of a control. Changing a top-level
    // window's caption changes the name other programs find it by.
    void SetWindowText(const char* text);
    std::string GetWindowText() const;

    // Ends the window: WM_DESTROY is handled, its timers stop, its registration goes and the
    // native window is destroyed. When it is the application's main window, m_pMainWnd is
    // cleared and WM_QUIT is posted. FALSE when there is no window.
    virtual BOOL DestroyWindow();

    // The class name it is registered under ("" for controls and unregistered windows).
    const std::string& GetClassName() const { return m_strClassName; }

    // Makes a child window of pParentWnd at rect (pixels in the parent), with control id nID
    // and the style word dwStyle (WS_VISIBLE shows it). The class name is not used: a window
    // of this kind holds children of its own at their pixel rectangles and draws beneath
    // them (WM_ERASEBKGND, then WM_PAINT); where it draws nothing its parent shows through.
    // WM_CREATE is sent once the window exists; -1 from it destroys the window again.
    // FALSE when there is no parent window, the window exists already or WM_CREATE refused.
    virtual BOOL Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle, const CRect& rect,
                        CWnd* pParentWnd, UINT nID);

    CWnd* GetParent() const { return m_pParentWnd; }
    UINT GetDlgCtrlID() const { return m_nID; }
    DWORD GetStyle() const { return m_dwStyle; }
    // GWL_STYLE only: sets the style word and returns the previous one. The layer draws no
    // caption or border, so clearing the word changes nothing on the screen.
    long SetWindowLong(int nIndex, long dwNewLong);

    // A child: moves to x, y in its parent with the size nWidth x nHeight, repainted when
    // bRepaint. A top-level window: moves and resizes on the screen.
    virtual void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    // 0, 0, width, height.
    void GetClientRect(CRect* lpRect) const;
    // A child: its rectangle in its parent. A top-level window: its place on the screen.
    virtual void GetWindowRect(CRect* lpRect) const;

    // SW_HIDE hides, every other command shows (top-level windows: see CFrameWndEx).
    // Returns whether the window was visible before.
    virtual BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    // A disabled window gets no mouse messages. Returns whether it was disabled before.
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;

    // RDW_INVALIDATE (with RDW_ERASE): what was drawn outside painting goes and the window
    // paints afresh (WM_ERASEBKGND, WM_PAINT); RDW_ALLCHILDREN: its children too;
    // RDW_UPDATENOW: the painting is asked for now rather than left to the loop's idle time.
    // The rectangle and region are not used: the whole window is redrawn.
    BOOL RedrawWindow(const CRect* lpRectUpdate = nullptr, void* prgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_ERASE);
    void Invalidate(BOOL bErase = TRUE);

    // Top-level windows (CFrameWndEx): minimised or hidden after minimising; made the
    // active, front-most window. FALSE for other windows.
    virtual BOOL IsIconic() const { return FALSE; }
    virtual BOOL SetForegroundWindow() { return FALSE; }

    // A device context for drawing on the window now. While the window paints it draws onto
    // the painting. Otherwise what is drawn is a new look of the window, shown at once over
    // its erased background in place of its painting, until the window is next invalidated
    // or drawn on this way again (each such drawing replaces the one before: draw the whole
    // look each time). Give it back with ReleaseDC.
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);

    // Shows a message box over this window with the text, the caption and an OK button
    // (nType: MB_OK, the one kind the programs use) and returns once it is closed: IDOK, or
    // IDCANCEL when WM_QUIT ended the wait. Messages are handled meanwhile.
    int MessageBox(const char* lpszText, const char* lpszCaption = nullptr, UINT nType = MB_OK);

protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP messageMap;

    // For the layer's window kinds: attach the handle once the native window exists, and
    // register a top-level window for other programs (className must not be empty).
    void AttachHandle();
    void RegisterTopLevel(const std::string& className);
    void DetachHandle();

    virtual WindowKind GetWindowKind() const { return WindowKind::Container; }

    // Called when the window is gone, as the last thing DestroyWindow does; a window object
    // that owns itself deletes itself here.
    virtual void PostNcDestroy() {}

    std::string m_strClassName;
    std::string m_strText;
    CWnd* m_pParentWnd = nullptr;
    UINT m_nID = 0;
    DWORD m_dwStyle = 0;

    std::unique_ptr<NativeWindow> m_pNative; // declared after the texts: it goes before them

private:
    friend class WindowRegistry;
    friend class NativeWindow; // the window's own toolkit side keeps its text and registration
};
