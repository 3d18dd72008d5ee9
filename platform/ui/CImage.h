#pragma once
#include <string>
#include <vector>

#include "platform/ui/WinTypes.h"

class CDC;

// A bitmap image held in memory as 32 bits per pixel, blue, green, red, alpha bytes, rows
// top to bottom. PNG files are decoded with libpng; an image whose file has an alpha channel
// (or a transparent colour) has the alpha flag set, one without has alpha 255 everywhere and
// the flag clear. UI thread only (or one thread of the caller's choice: it shares nothing).
class CImage
{
public:
    CImage() = default;
    virtual ~CImage() = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Replaces the image with the PNG file at path. False, with the image left empty, when
    // the file is missing or cannot be decoded, and, before anything is decoded, when it is
    // more than 8192 pixels wide or high.
    bool Load(const std::string& path);
    // Replaces the image with width x height pixels of BGRA bytes (rows of width * 4 bytes),
    // as loaded: for images made in memory.
    void Create(int width, int height, const BYTE* bgra, bool hasAlpha);
    void Destroy();
    // Writes the stored pixels to path as a PNG (with an alpha channel when the flag is set).
    // False when the image is empty or the file cannot be written.
    bool Save(const std::string& path) const;

    bool IsNull() const { return m_pixels.empty(); }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBPP() const { return IsNull() ? 0 : 32; }
    int GetPitch() const { return m_nWidth * 4; }
    bool HasAlphaChannel() const { return m_bHasAlpha; }
    // The four bytes of the pixel at x, y; null outside the image.
    BYTE* GetPixelAddress(int x, int y);
    const BYTE* GetPixelAddress(int x, int y) const;

    // Draws the source rectangle of the image into the destination rectangle of pDC,
    // stretched to fit (nearest pixel when enlarging, smoothed when shrinking), with the
    // source-over operation bBlendOp (AC_SRC_OVER, the only one) and the constant alpha
    // bSrcAlpha. With the alpha flag set, the pixels are taken as premultiplied by their
    // alpha; without it, as opaque. FALSE when the image is empty, a rectangle is empty or
    // the source reaches outside the image; nothing is drawn then.
    BOOL AlphaBlend(CDC* pDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
                    int nSrcWidth, int nSrcHeight, BYTE bSrcAlpha = 0xFF, BYTE bBlendOp = AC_SRC_OVER) const;

private:
    std::vector<BYTE> m_pixels;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bHasAlpha = false;
};
