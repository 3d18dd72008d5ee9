#pragma once
#include "client/chrome/CImageEx.h"
#include "client/chrome/CImgBtn.h"
#include "client/chrome/CStaticEx.h"
#include "client/chrome/IChromeHost.h"
#include "platform/ui/CWnd.h"

constexpr UINT ID_TITLE_X = 1001;
constexpr UINT ID_TITLE_MIN = 1002;
constexpr UINT ID_TITLE_UPDATE = 1005;

// The window's own title bar, a child of the tab strip along its top: the logo, the title
// text from the settings and three skinned buttons at the right end, "更新", "Min" and "X".
// "Min" and "X" send the window to the notification area (they never close the program);
// "更新" starts the updater. It draws nothing itself: the strip's background shows through.
// The frame sets m_pHost, creates it, calls CreateChildControls and places it with
// Relayout; without m_pHost its buttons do nothing and have no skin. UI thread only.
class CTitleBar : public CWnd
{
public:
    // Sets the buttons' skin cells and loads "res/Logo.png".
    CTitleBar();

    BOOL CreateChildControls();
    // Takes the host's title text and moves the bar to rect (in the strip) and its buttons
    // to the bar's right end.
    void Relayout(const CRect& rect);

    // Where Relayout puts the buttons, in the bar, for a bar of the given width.
    struct ButtonRects
    {
        CRect update;
        CRect min;
        CRect x;
    };
    static ButtonRects LayoutButtons(int width);
    static constexpr CRect kLogoRect{5, 5, 50, 50};
    static constexpr CRect kTitleRect{55, 5, 355, 25};

    IChromeHost* m_pHost = nullptr;
    CImgBtn m_btnMin;
    CImgBtn m_btnX;
    CImgBtn m_btnUpdate;
    CImgBtn m_btnLogo;
    CImageEx m_imgLogo;
    CStaticEx m_lblTitle;

protected:
    const AFX_MSGMAP* GetMessageMap() const override;
    static const AFX_MSGMAP messageMap;
    static const AFX_MSGMAP_ENTRY messageEntries[];

    LRESULT OnTitleX(WPARAM wParam, LPARAM lParam);
    LRESULT OnTitleMin(WPARAM wParam, LPARAM lParam);
    LRESULT OnTitleUpdate(WPARAM wParam, LPARAM lParam);
    LRESULT OnTakeClick(WPARAM wParam, LPARAM lParam);
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);

private:
    // "X" and "Min": the status text, then the window goes to the notification area.
    void SendToTray(const char* statusText);
};
