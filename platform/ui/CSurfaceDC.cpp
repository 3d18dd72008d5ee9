/*
 * Backs a CDC with a cairo ARGB32 image surface that is first filled with the background colour.
 * GetPixel reads the raw 32-bit pixel words straight from the surface memory.
 */
#include "platform/ui/CSurfaceDC.h"

#include <cairo.h>

CSurfaceDC::CSurfaceDC(int width, int height, COLORREF background)
    : CDC(nullptr), m_nWidth(width), m_nHeight(height)
{
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    m_surface = surface;
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, GetRValue(background) / 255.0, GetGValue(background) / 255.0,
                         GetBValue(background) / 255.0);
    cairo_paint(cr);
    // Handing the context to the base's m_cr sends all CDC drawing into this surface.
    m_cr = cr;
}

CSurfaceDC::~CSurfaceDC()
{
    // The context is destroyed before the surface it draws on.
    if (m_cr) {
        cairo_destroy(static_cast<cairo_t*>(m_cr));
        m_cr = nullptr;
    }
    cairo_surface_destroy(static_cast<cairo_surface_t*>(m_surface));
}

uint32_t CSurfaceDC::GetPixel(int x, int y) const
{
    auto* surface = static_cast<cairo_surface_t*>(m_surface);
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return 0;
    // Flushing writes any pending drawing into memory before it is read.
    cairo_surface_flush(surface);
    // Rows are addressed by the stride, which may exceed width * 4.
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
}
