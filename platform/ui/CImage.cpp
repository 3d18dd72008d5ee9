#include "platform/ui/CImage.h"

#include <cstring>

#include <cairo.h>
#include <png.h>

#include "platform/sys/Diagnostics.h"
#include "platform/ui/CDC.h"

namespace {

// Skins and icons are a few hundred pixels wide; a file that claims more than this on a
// side is damaged or hostile, and decoding it would take gigabytes.
constexpr png_uint_32 kMaxSide = 8192;

} // namespace

bool CImage::Load(const std::string& path)
{
    Destroy();
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    if (image.width > kMaxSide || image.height > kMaxSide) {
        Diagnostics::Printf("image %s refused: %u x %u pixels is more than %u on a side", path.c_str(), image.width,
                            image.height, kMaxSide);
        png_image_free(&image);
        return false;
    }
    bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;
    std::vector<BYTE> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    m_pixels = std::move(pixels);
    m_nWidth = static_cast<int>(image.width);
    m_nHeight = static_cast<int>(image.height);
    m_bHasAlpha = hasAlpha;
    return true;
}

void CImage::Create(int width, int height, const BYTE* bgra, bool hasAlpha)
{
    Destroy();
    if (width <= 0 || height <= 0 || !bgra)
        return;
    m_pixels.assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
    m_nWidth = width;
    m_nHeight = height;
    m_bHasAlpha = hasAlpha;
}

void CImage::Destroy()
{
    m_pixels.clear();
    m_nWidth = m_nHeight = 0;
    m_bHasAlpha = false;
}

bool CImage::Save(const std::string& path) const
{
    if (IsNull())
        return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(m_nWidth);
    image.height = static_cast<png_uint_32>(m_nHeight);
    image.format = m_bHasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGRA & ~PNG_FORMAT_FLAG_ALPHA;
    if (m_bHasAlpha)
        return png_image_write_to_file(&image, path.c_str(), 0, m_pixels.data(), GetPitch(), nullptr) != 0;
    // Without alpha the file holds three bytes a pixel.
    std::vector<BYTE> bgr;
    bgr.reserve(static_cast<size_t>(m_nWidth) * m_nHeight * 3);
    for (size_t i = 0; i < m_pixels.size(); i += 4)
        bgr.insert(bgr.end(), m_pixels.begin() + static_cast<long>(i), m_pixels.begin() + static_cast<long>(i) + 3);
    return png_image_write_to_file(&image, path.c_str(), 0, bgr.data(), m_nWidth * 3, nullptr) != 0;
}

BYTE* CImage::GetPixelAddress(int x, int y)
{
    return const_cast<BYTE*>(static_cast<const CImage*>(this)->GetPixelAddress(x, y));
}

const BYTE* CImage::GetPixelAddress(int x, int y) const
{
    if (IsNull() || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return nullptr;
    return m_pixels.data() + (static_cast<size_t>(y) * m_nWidth + x) * 4;
}

BOOL CImage::AlphaBlend(CDC* pDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
                        int nSrcWidth, int nSrcHeight, BYTE bSrcAlpha, BYTE bBlendOp) const
{
    auto* cr = pDC ? static_cast<cairo_t*>(pDC->GetNativeContext()) : nullptr;
    if (!cr || IsNull() || bBlendOp != AC_SRC_OVER || nDestWidth <= 0 || nDestHeight <= 0 || nSrcWidth <= 0 ||
        nSrcHeight <= 0 || xSrc < 0 || ySrc < 0 || xSrc + nSrcWidth > m_nWidth || ySrc + nSrcHeight > m_nHeight)
        return FALSE;

    // Cairo's ARGB32 is premultiplied BGRA in memory on little-endian machines, RGB24 the same
    // with the alpha byte ignored: the stored pixels are drawn from where they are.
    cairo_format_t format = m_bHasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    auto* data = const_cast<unsigned char*>(GetPixelAddress(xSrc, ySrc));
    cairo_surface_t* cell = cairo_image_surface_create_for_data(data, format, nSrcWidth, nSrcHeight, GetPitch());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cell);
    double sx = static_cast<double>(nSrcWidth) / nDestWidth;
    double sy = static_cast<double>(nSrcHeight) / nDestHeight;
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, sx, sy);
    cairo_matrix_translate(&matrix, -xDest, -yDest);
    cairo_pattern_set_matrix(pattern, &matrix);
    // Enlarged cells keep hard pixel edges (a one-pixel border line stays one colour);
    // shrunk ones (the logo) are smoothed. The cell's edge pixels repeat outward, so nothing
    // outside the cell bleeds in.
    cairo_pattern_set_filter(pattern, sx > 1.0 || sy > 1.0 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);

    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_rectangle(cr, xDest, yDest, nDestWidth, nDestHeight);
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    if (bSrcAlpha == 0xFF)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, bSrcAlpha / 255.0);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(cell);
    return TRUE;
}
