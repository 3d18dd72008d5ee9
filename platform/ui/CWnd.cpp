/*
 * Implements the base window. It dispatches messages through chained message maps and posts or
 * sends them across threads with MessageLoop, addressed by the native window's serial. Timers,
 * text, geometry, visibility, child creation and drawing contexts are delegated to NativeWindow.
 * Windows named through RegisterTopLevel are published in WindowRegistry with send and post
 * endpoints, and their caption is kept current there. DestroyWindow sends WM_DESTROY, destroys the
 * children, releases the native window and finally calls PostNcDestroy.
 */
#include "platform/ui/CWnd.h"

#include <cairo.h>
#include <glib.h>

#include "platform/ipc/WindowRegistry.h"
#include "platform/sys/ThreadChecker.h"
#include "platform/ui/CDC.h"
#include "platform/ui/CMessageBox.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/NativeWindow.h"

namespace {

// Holds only the terminating zero entry.
const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, 0, nullptr}};

// nID 0 matches any id. WM_COMMAND compares the low 16 bits of wParam, so wParam 0x00010064
// matches nID 100. WM_TIMER compares the whole wParam, and other messages ignore nID.
bool Matches(const AFX_MSGMAP_ENTRY& entry, UINT message, WPARAM wParam)
{
    if (entry.nMessage != message || !entry.pfn)
        return false;
    if (entry.nID == 0)
        return true;
    if (message == WM_COMMAND)
        return (wParam & 0xFFFF) == entry.nID;
    if (message == WM_TIMER)
        return wParam == entry.nID;
    return true;
}

} // namespace

// The root of every map chain: it has no base and no entries.
const AFX_MSGMAP CWnd::messageMap = {nullptr, kNoEntries};

CWnd::CWnd() : m_pNative(std::make_unique<NativeWindow>(*this))
{
}

CWnd::~CWnd()
{
    // A window still alive here is released without the destroy sequence, so neither WM_DESTROY
    // nor PostNcDestroy runs.
    if (GetSafeHwnd() || m_pNative->Widget())
        m_pNative->Release(false);
}

const AFX_MSGMAP* CWnd::GetMessageMap() const
{
    return &messageMap;
}

HWND CWnd::GetSafeHwnd() const
{
    return m_pNative->Handle();
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    return NativeWindow::FromHandle(hWnd);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    // Maps are searched from the most derived up through pBaseMap, and the first matching entry
    // wins. A derived entry therefore overrides a base entry for the same message, and unmatched
    // messages reach the virtual DefWindowProc.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pBaseMap) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->nMessage != 0; ++entry) {
            if (Matches(*entry, message, wParam))
                return (this->*entry->pfn)(wParam, lParam);
        }
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // By default WM_CLOSE destroys the window; overrides such as CMessageBox replace this.
    if (message == WM_CLOSE)
        DestroyWindow();
    // The operation is carried in wParam, with lParam as its argument (the show command for
    // kOpShow). Unknown operations return 0.
    if (message == kWindowOpMessage) {
        switch (wParam) {
        case kOpIsIconic:
            return IsIconic();
        case kOpShow:
            return ShowWindow(static_cast<int>(lParam));
        case kOpForeground:
            return SetForegroundWindow();
        default:
            break;
        }
    }
    return 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_QUIT is not addressed to a window: it becomes the loop's quit, with wParam as the exit
    // code, and succeeds even without a window.
    if (message == WM_QUIT) {
        MessageLoop::PostQuit(static_cast<int>(wParam));
        return TRUE;
    }
    // Addressed by the serial rather than this pointer; FALSE when MessageLoop::Post refuses it.
    return MessageLoop::Post(m_pNative->Serial(), message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // On the UI thread the call is direct and returns 0 without a window; otherwise MessageLoop
    // runs it on the UI thread and returns its result.
    if (MessageLoop::IsUiThread())
        return GetSafeHwnd() ? WindowProc(message, wParam, lParam) : 0;
    return MessageLoop::SendFromOtherThread(m_pNative->Serial(), message, wParam, lParam);
}

BOOL CWnd::PostTask(std::function<void()> task)
{
    return MessageLoop::PostTask(m_pNative->Serial(), std::move(task)) ? TRUE : FALSE;
}

BOOL CWnd::SendTask(std::function<void()> task)
{
    if (MessageLoop::IsUiThread()) {
        // As with SendMessage on the UI thread, a task runs only while there is a window; an empty
        // task gives FALSE.
        if (!GetSafeHwnd() || !task)
            return FALSE;
        task();
        return TRUE;
    }
    return MessageLoop::SendTaskFromOtherThread(m_pNative->Serial(), std::move(task)) ? TRUE : FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    // Returns 0 without a window; otherwise it returns the id that was passed in.
    if (!GetSafeHwnd())
        return 0;
    m_pNative->SetTimer(nIDEvent, nElapse);
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    return m_pNative->KillTimer(nIDEvent) ? TRUE : FALSE;
}

void CWnd::SetWindowText(const char* text)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    m_strText = text ? text : "";
    m_pNative->ShowText(m_strText);
    // Only windows given a class name by RegisterTopLevel update their caption in the registry.
    if (GetSafeHwnd() && !m_strClassName.empty())
        WindowRegistry::UpdateCaption(this, m_strText);
}

std::string CWnd::GetWindowText() const
{
    return m_strText;
}

BOOL CWnd::DestroyWindow()
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    // When BeginDestroy refuses, none of the sequence below runs and FALSE is returned.
    if (!m_pNative->BeginDestroy())
        return FALSE;
    // WM_DESTROY reaches this window while its handle is still valid and before its children are
    // destroyed.
    WindowProc(WM_DESTROY, 0, 0);
    // The children go with their parent, each with its own WM_DESTROY.
    m_pNative->ForEachChild([](CWnd& child) { child.DestroyWindow(); });
    m_pNative->Release(true);
    // Nothing after this line touches members.
    PostNcDestroy(); // may delete this
    return TRUE;
}

int CWnd::MessageBox(const char* lpszText, const char* lpszCaption, UINT)
{
    CMessageBox box(this, lpszText ? lpszText : "", lpszCaption ? lpszCaption : "");
    return box.DoModal();
}

BOOL CWnd::Create(const char*, const char* lpszWindowName, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd,
                  UINT nID)
{
    // Only a child of a created parent whose native window has a fixed container can be made, and
    // only once.
    if (GetSafeHwnd() || !pParentWnd || !pParentWnd->GetSafeHwnd() || !pParentWnd->m_pNative->Fixed())
        return FALSE;
    m_pParentWnd = pParentWnd;
    m_nID = nID;
    m_dwStyle = dwStyle;
    // The kind is virtual; CStatic, for example, asks for a passive window.
    m_pNative->MakeChild(GetWindowKind());
    SetWindowText(lpszWindowName);
    m_pNative->PlaceIn(*pParentWnd->m_pNative, rect);
    // A WM_CREATE handler returning -1 aborts creation: the window is destroyed and FALSE is
    // returned.
    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        DestroyWindow();
        return FALSE;
    }
    // The handle is checked again because WM_CREATE handling may have destroyed the window.
    if (GetSafeHwnd() && (dwStyle & WS_VISIBLE))
        m_pNative->Show(true);
    return GetSafeHwnd() ? TRUE : FALSE;
}

long CWnd::SetWindowLong(int nIndex, long dwNewLong)
{
    // Only GWL_STYLE is kept, and only in the field; the native window is not changed.
    if (nIndex != GWL_STYLE)
        return 0;
    long previous = static_cast<long>(m_dwStyle);
    m_dwStyle = static_cast<DWORD>(dwNewLong);
    return previous;
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    if (!GetSafeHwnd() || !m_pParentWnd)
        return;
    // Width and height become exclusive right and bottom edges: x 10 with width 30 gives right 40.
    m_pNative->PlaceIn(*m_pParentWnd->m_pNative, CRect(x, y, x + nWidth, y + nHeight));
    if (bRepaint)
        m_pNative->Invalidate(false);
}

void CWnd::GetClientRect(CRect* lpRect) const
{
    // The client rectangle always starts at 0, 0.
    if (lpRect)
        *lpRect = CRect(0, 0, m_pNative->Width(), m_pNative->Height());
}

void CWnd::GetWindowRect(CRect* lpRect) const
{
    if (lpRect)
        *lpRect = m_pNative->Rect();
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    return m_pNative->Show(nCmdShow != SW_HIDE) ? TRUE : FALSE;
}

BOOL CWnd::IsWindowVisible() const
{
    return m_pNative->IsVisible() ? TRUE : FALSE;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    return m_pNative->Enable(bEnable != FALSE) ? TRUE : FALSE;
}

BOOL CWnd::IsWindowEnabled() const
{
    return m_pNative->IsEnabled() ? TRUE : FALSE;
}

BOOL CWnd::RedrawWindow(const CRect*, void*, UINT flags)
{
    if (!GetSafeHwnd())
        return FALSE;
    if (flags & RDW_INVALIDATE)
        m_pNative->Invalidate((flags & RDW_ALLCHILDREN) != 0);
    return TRUE;
}

void CWnd::Invalidate(BOOL)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    if (GetSafeHwnd())
        m_pNative->Invalidate(false);
}

CDC* CWnd::GetDC()
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    // During painting the DC wraps the paint context. Without a window it draws nothing; otherwise
    // it uses the overlay context.
    if (cairo_t* painting = m_pNative->PaintContext())
        return new CDC(painting);
    if (!GetSafeHwnd() || !m_pNative->Widget())
        return new CDC(nullptr);
    cairo_t* cr = m_pNative->OverlayContext();
    CDC* dc = new CDC(cr);
    // This function's own reference to the overlay context is dropped once the CDC wraps it.
    cairo_destroy(cr);
    return dc;
}

int CWnd::ReleaseDC(CDC* pDC)
{
    if (!pDC)
        return 0;
    // Decided before the DC is deleted. Drawing made outside painting is committed to the overlay
    // once the DC has gone; pDC is deleted here.
    bool outsidePainting = !m_pNative->PaintContext() && pDC->GetNativeContext();
    delete pDC;
    if (outsidePainting && GetSafeHwnd())
        m_pNative->CommitOverlay();
    return 1;
}

void CWnd::AttachHandle()
{
    m_pNative->AttachHandle();
}

void CWnd::RegisterTopLevel(const std::string& className)
{
    if (!GetSafeHwnd() || className.empty())
        return;
    m_strClassName = className;
    WindowRegistry::Endpoint endpoint;
    endpoint.handle = GetSafeHwnd();
    // The endpoints call back through this object's own SendMessage and PostMessage.
    endpoint.send = [this](UINT message, WPARAM wParam, LPARAM lParam) { return SendMessage(message, wParam, lParam); };
    endpoint.post = [this](UINT message, WPARAM wParam, LPARAM lParam) { return PostMessage(message, wParam, lParam); };
    // A failed registration is only logged; the window still works locally.
    if (!WindowRegistry::Register(this, std::move(endpoint), className, m_strText))
        g_debug("window \"%s\" (%s) cannot be found by other programs", m_strText.c_str(), className.c_str());
}

void CWnd::DetachHandle()
{
    m_pNative->DetachHandle();
}
