#pragma once
#include <memory>
#include <string>

#include "platform/ui/CView.h"

// Navigate2 flags.
constexpr DWORD navNoHistory = 0x2;
constexpr DWORD navNoReadFromCache = 0x4;
constexpr DWORD navNoWriteToCache = 0x8;

// A view that shows web pages, over the system's web engine. Every view of the program
// shares one engine context, which keeps no page cache (pages always come from their server),
// refuses every download (a diagnostic line each) and whose web processes run without the
// engine's sandbox; the views share the web process of the program's oldest live view.
// A main page that cannot be reached (no network, refused, name not found, time-out) shows
// the program's own waiting page (the address and the last error, never the engine's error
// page) and is tried again by itself, one try at a time: after 2 s, doubling up to 60 s,
// and at once, from the first step again, when the system's network changes. Back, Home
// and Refresh act from the waiting page as from a page.
// When the web process dies, each view loads again the address it was meant to show, up to
// three times in a row without a page finishing in between, then shows the waiting page and
// tries with its back-off; a reload waits until no web process of the program has died for
// two seconds, since the engine ends the program when a process dies while it starts. A web
// process that the engine finds not answering for 10 s is ended, and the view recovers as
// after a crash; Home (Navigate2) and Refresh end such a process at once and load.
// UI thread only; the engine's events arrive on it too.
class CHtmlView : public CView
{
public:
    CHtmlView();
    ~CHtmlView() override;

    // Makes the view a child of pParentWnd at rect (see CWnd::Create).
    BOOL Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle, const CRect& rect,
                CWnd* pParentWnd, UINT nID) override;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) override;

    // Loads url (as given; an empty one loads nothing). navNoHistory: when a page is shown,
    // the new one takes its place in the history instead of adding an entry.
    void Navigate2(const std::string& url, DWORD dwFlags = 0, const char* lpszTargetFrameName = nullptr);
    void GoBack();
    void GoForward();
    // Loads the page again from its server.
    void Refresh();
    // The address shown now (also while it loads), "" when none.
    std::string GetLocationURL() const;
    // Runs script in the page; the result is not waited for. FALSE when no page is shown.
    BOOL ExecScript(const std::string& script);
    // Calls the page's global function with one string argument, passed as a value (never
    // turned into script text). TRUE when called now. While the page is not ready (loading,
    // not answering, restarting, or the waiting page) the call is held, FALSE: held calls are
    // made in order once a page has loaded, each once (one made but not answered when its
    // page went is held again); at most 16 are held (the oldest goes) and one held over 30 s
    // is dropped; each with a diagnostic line. FALSE too when the view has no page at all.
    BOOL CallFunction(const std::string& function, const std::string& argument);
    // Shows the print dialog for the page. WM_COMMAND ID_FILE_PRINT does the same. A page's
    // own print request (window.print()) shows it only after a click or key press in the
    // view since the page was shown, once per such input; others are refused with a
    // diagnostic line.
    void Print();

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The page asks for a new window, after a click or key press in the view that has not
    // opened one yet (other requests are refused with a diagnostic line and never get here).
    // *Cancel is FALSE on entry: left FALSE, the requested page opens in the desktop's default
    // browser, outside the program, when OpensInBrowser allows it (else a diagnostic line and
    // nothing); TRUE opens nothing. ppDisp is not used (no window is handed back to the engine).
    virtual void OnNewWindow2(void** ppDisp, BOOL* Cancel);
    // Whether a page's new window may go to the desktop's browser: http and https addresses
    // only, the scheme in any case.
    static bool OpensInBrowser(const std::string& url);
    // A page finished loading (also an error page).
    virtual void OnDocumentComplete(const std::string& url);

    // For tests: ends the view's web process as if it had died.
    void TerminateWebProcess();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
