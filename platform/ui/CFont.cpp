/*
 * Converts tenths of a point into a negative pixel height at the screen's dpi, or at 96 dpi
 * without a screen or for memory drawing.
 */
#include "platform/ui/CFont.h"

#include <cmath>

#include <gtk/gtk.h>

#include "platform/ui/CDC.h"

int CFont::PointSizeToHeight(int nPointSize, int dpi)
{
    long long product = static_cast<long long>(dpi) * nPointSize;
    // Adding 360 rounds half away from zero: 116 at 96 dpi gives (11136 + 360) / 720 = 15, then
    // -15.
    long long rounded = (std::llabs(product) + 360) / 720;
    return static_cast<int>(product < 0 ? rounded : -rounded);
}

int CFont::CreatePointFont(int nPointSize, const char* lpszFaceName, CDC* pDC)
{
    int dpi = 96;
    if (!(pDC && pDC->IsMemoryDC())) {
        GdkScreen* screen = gdk_screen_get_default();
        double resolution = screen ? gdk_screen_get_resolution(screen) : -1;
        if (resolution > 0)
            dpi = static_cast<int>(std::lround(resolution));
    }
    m_strFace = lpszFaceName ? lpszFaceName : "";
    m_nHeight = PointSizeToHeight(nPointSize, dpi);
    return 1;
}
