/*
 * Loads skin images from files in the program folder, premultiplies their colour by alpha once
 * after a successful load, and alpha-blends any cell of them into a device context. LoadSkin
 * builds the full path with SkinPath and hands it to LoadFile.
 */
#include "client/chrome/CImageEx.h"

#include "platform/sys/LocalPath.h"
#include "platform/sys/ProgramPath.h"
#include "platform/sys/ThreadChecker.h"
#include "platform/ui/MessageLoop.h"

std::string CImageEx::SkinPath(const char* relativeName)
{
    // A null name is treated as an empty one.
    return LocalPath::Join(ProgramPath::Folder(), relativeName ? relativeName : "");
}

bool CImageEx::LoadSkin(const char* relativeName)
{
    return LoadFile(SkinPath(relativeName));
}

bool CImageEx::LoadFile(const std::string& path)
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    if (!Load(path))
        return false;
    Premultiply();
    return true;
}

void CImageEx::Premultiply()
{
    // Without alpha there is nothing to scale. With alpha, each pixel is four bytes with alpha
    // last. Example: colour 200 with alpha 128 becomes 200 * 128 / 255 = 100.
    if (!HasAlphaChannel())
        return;
    for (int y = 0; y < GetHeight(); ++y) {
        BYTE* pixel = GetPixelAddress(0, y);
        for (int x = 0; x < GetWidth(); ++x, pixel += 4) {
            unsigned alpha = pixel[3];
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<BYTE>(pixel[c] * alpha / 255);
        }
    }
}

BOOL CImageEx::BlendCell(CDC* pDC, const CRect& rcDest, const CRect& rcCell) const
{
    QOR_CHECK_THREAD_IS(MessageLoop::IsUiThread());
    return AlphaBlend(pDC, rcDest.left, rcDest.top, rcDest.Width(), rcDest.Height(), rcCell.left, rcCell.top,
                      rcCell.Width(), rcCell.Height(), 0xFF, AC_SRC_OVER);
}
