#pragma once
#include <memory>
#include <string>

#include "platform/ui/WinTypes.h"

class CWnd;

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
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The handle, null before the window is made and after it is destroyed.
    HWND GetSafeHwnd() const;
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

protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP messageMap;

    // For the layer's window kinds: attach the handle once the native window exists, and
    // register a top-level window for other programs (className must not be empty).
    void AttachHandle();
    void RegisterTopLevel(const std::string& className);
    void DetachHandle();

    std::string m_strClassName;
    std::string m_strText;

    struct Native; // the toolkit side, defined in the implementation
    std::unique_ptr<Native> m_pNative;

private:
    std::unique_ptr<HWND__> m_hWnd;
    friend class WindowRegistry;
    friend struct WndAccess; // the layer's window kinds reach each other's native side
};
