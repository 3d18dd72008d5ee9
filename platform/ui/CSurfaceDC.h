#pragma once
#include <cstdint>

#include "platform/ui/CDC.h"

// A device context that draws into a 32-bit surface in memory, premultiplied blue, green,
// red, alpha bytes per pixel: what a window would show, for tests and off-screen drawing.
// Needs no display. Used on one thread.
class CSurfaceDC : public CDC
{
public:
    // A width x height surface filled with background (fully opaque).
    CSurfaceDC(int width, int height, COLORREF background);
    ~CSurfaceDC() override;

    bool IsMemoryDC() const override { return true; }

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    // The pixel at x, y as 0xAARRGGBB (premultiplied); 0 outside the surface.
    uint32_t GetPixel(int x, int y) const;

private:
    void* m_surface = nullptr;
    int m_nWidth;
    int m_nHeight;
};
