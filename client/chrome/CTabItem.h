#pragma once
#include <string>

#include "client/chrome/CImageEx.h"
#include "client/chrome/CStaticEx.h"
#include "platform/ui/CButton.h"
#include "platform/ui/CWnd.h"

class CTabBar;

constexpr UINT ID_TAB_CLOSE = 5012;

// One tab window in the strip: drawn from the tab image (active, hovered or inactive cell),
// with its caption and a plain "x" button that closes it. A click on it makes it current.
// The current tab shows no hover effect. Owned by the strip. UI thread only.
class CTabItem : public CWnd
{
public:
    // Stores the three cells of the tab image.
    void SetSkin(const CRect& rcInactive, const CRect& rcActive, const CRect& rcHover);
    // Makes the tab window in pStrip at rect with the caption and its close button.
    BOOL Create(UINT nID, CTabBar* pStrip, const std::string& caption, const CRect& rect);

    // The caption label's and the close button's places in a tab of the given size.
    static CRect CaptionRect(int width, int height) { return CRect(4, 10, width - 18, height); }
    static CRect CloseRect(int width) { return CRect(width - 17, 2, width - 2, 17); }

    CTabBar* m_pStrip = nullptr;
    CButton m_btnClose;
    CStaticEx m_lblCaption;
    int m_bActive = 0;
    int m_nId = 0;
    int m_nIndex = 0;
    CImageEx* m_pSkin = nullptr;
    CRect m_rcActive;
    CRect m_rcHover;
    CRect m_rcInactive;

protected:
    const AFX_MSGMAP* GetMessageMap() const override;
    static const AFX_MSGMAP messageMap;
    static const AFX_MSGMAP_ENTRY messageEntries[];

    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseHover(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnTabClose(WPARAM wParam, LPARAM lParam);

private:
    // Draws the cell over the whole tab outside painting, keeping caption and "x" on top.
    void DrawCellNow(const CRect& cell);
};
