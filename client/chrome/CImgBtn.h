#pragma once
#include "client/chrome/CImageEx.h"
#include "platform/ui/CButton.h"

// A skinned push button: shows one of three cells of a shared image, normal, hovered or
// pushed, over the whole button (stretched). The caption is the window text and is never
// drawn. State 1 (ready) or 2 (last drawn pushed): after a click the hover cell comes back
// only once the pointer has left the button and returned. Without an image it draws nothing
// but still works as a button. UI thread only.
class CImgBtn : public CButton
{
public:
    // Stores the three cells, in this order.
    void SetSkin(const CRect& rcPressed, const CRect& rcNormal, const CRect& rcHover);

    void DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct) override;

    // The cell each event draws (null: nothing), with the state change it makes. Called by
    // the handlers; windowless, so the rule can be followed without a screen.
    const CRect* CellOnDrawItem(UINT itemState);
    const CRect* CellOnHover();
    const CRect* CellOnLeave();

    CImageEx* m_pSkin = nullptr; // shared, not owned
    int m_nState = 1;
    CRect m_rcPressed;
    CRect m_rcNormal;
    CRect m_rcHover;

protected:
    const AFX_MSGMAP* GetMessageMap() const override;
    static const AFX_MSGMAP messageMap;
    static const AFX_MSGMAP_ENTRY messageEntries[];

    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseHover(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);

private:
    // Draws the cell over the whole button on a device context of its own.
    void DrawCell(const CRect* cell);
};
