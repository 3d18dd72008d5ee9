/*
 * Draws text through Pango onto a cairo context that the CDC holds a reference to. SetBkMode,
 * SetTextColor and SelectObject only store state. DrawText reads that state each time and builds a
 * fresh layout from it.
 */
#include "platform/ui/CDC.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/ui/CFont.h"
#include "platform/ui/GObjectPtr.h"
#include "platform/ui/TextEncoding.h"

CDC::CDC(void* nativeContext)
{
    // Takes a reference of its own so the context stays valid while the CDC lives; the destructor
    // drops it.
    if (nativeContext)
        m_cr = cairo_reference(static_cast<cairo_t*>(nativeContext));
}

CDC::~CDC()
{
    if (m_cr)
        cairo_destroy(static_cast<cairo_t*>(m_cr));
}

int CDC::SetBkMode(int nBkMode)
{
    int previous = m_nBkMode;
    m_nBkMode = nBkMode;
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF crColor)
{
    COLORREF previous = m_crText;
    m_crText = crColor;
    return previous;
}

CFont* CDC::SelectObject(CFont* pFont)
{
    CFont* previous = m_pFont;
    m_pFont = pFont;
    return previous;
}

int CDC::DrawText(const std::string& text, const CRect& rect, UINT)
{
    auto* cr = static_cast<cairo_t*>(m_cr);
    if (!cr || text.empty() || rect.IsRectEmpty())
        return 0;
    GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(cr));
    PangoFontDescription* font = pango_font_description_new();
    if (m_pFont && !m_pFont->GetFaceName().empty())
        pango_font_description_set_family(font, m_pFont->GetFaceName().c_str());
    else
        pango_font_description_set_family(font, "Sans");
    // The font height is negated into pixels, so -14 gives a 14-pixel font; with no font, or a
    // height of 0, the size is 12 pixels.
    int pixels = m_pFont && m_pFont->GetHeight() != 0 ? -m_pFont->GetHeight() : 12;
    pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    std::string utf8 = TextEncoding::ToUtf8(text);
    pango_layout_set_text(layout.get(), utf8.c_str(), -1);

    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    // Save and restore keep the clip and source colour from leaking into later drawing on the same
    // context.
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_clip(cr);
    // The white fill covers the text's own measured extent from the top-left corner, clipped to
    // rect, not the whole rect.
    if (m_nBkMode == OPAQUE) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, rect.left, rect.top, width, height);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, GetRValue(m_crText) / 255.0, GetGValue(m_crText) / 255.0, GetBValue(m_crText) / 255.0);
    cairo_move_to(cr, rect.left, rect.top);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
    // Returns the layout's pixel height even when the clip cut part of the text off.
    return height;
}
