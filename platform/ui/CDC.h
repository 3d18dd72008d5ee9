#pragma once
#include <string>

#include "platform/ui/CRect.h"
#include "platform/ui/WinTypes.h"

class CFont;

// A device context: drawing onto a window while it paints, onto a window outside painting
// (CWnd::GetDC), or into memory (CSurfaceDC). Coordinates are the window's own, in pixels.
// The drawing target belongs to whoever made the context; the context only draws. UI thread
// only (a memory context: the thread that made it).
class CDC
{
public:
    // Over a drawing context of the layer (a cairo context, a reference is taken); null
    // makes a context that draws nothing.
    explicit CDC(void* nativeContext);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // TRANSPARENT: text is drawn without a background; OPAQUE (the initial mode): the text's
    // rectangle is filled white first. Returns the previous mode.
    int SetBkMode(int nBkMode);
    int GetBkMode() const { return m_nBkMode; }
    // Returns the previous colour; black initially.
    COLORREF SetTextColor(COLORREF crColor);
    COLORREF GetTextColor() const { return m_crText; }
    // The font DrawText uses from now on; returns the one selected before (null: the
    // desktop's default font). The font must outlive its selection.
    CFont* SelectObject(CFont* pFont);

    // Draws text inside rect, clipped to it. Format 0 is the only one: left and top aligned,
    // no word wrapping, lines broken only at line breaks in the text, spaces drawn as space.
    // Returns the height of the text drawn, 0 when nothing was drawn.
    int DrawText(const std::string& text, const CRect& rect, UINT nFormat);

    // True for a context that draws into memory rather than onto a screen.
    virtual bool IsMemoryDC() const { return false; }

    // For the layer's drawing code: the cairo context, null when the context draws nothing.
    void* GetNativeContext() const { return m_cr; }

protected:
    void* m_cr = nullptr;

private:
    int m_nBkMode = OPAQUE;
    COLORREF m_crText = RGB(0, 0, 0);
    CFont* m_pFont = nullptr;
};
