#pragma once
#include <string>

#include "platform/ui/CImage.h"
#include "platform/ui/CRect.h"

class CDC;

// A skin image: a PNG whose colour bytes are premultiplied by their alpha once, when it is
// loaded, and which draws any rectangular cell of itself, stretched and alpha-blended, into
// a destination rectangle. The stored pixels never change after loading. UI thread only.
class CImageEx : public CImage
{
public:
    // Loads a skin file named relative to the program folder, "/" separated as written
    // ("res/Skin.png"). A missing or undecodable file leaves the image empty; every
    // BlendCell from it then draws nothing. Nothing is reported.
    bool LoadSkin(const char* relativeName);
    // The same for a full path.
    bool LoadFile(const std::string& path);

    // Draws rcCell of the image into rcDest of pDC, stretched to fit (the aspect ratio is
    // not kept), premultiplied source-over with constant alpha 255. The platform's result;
    // callers ignore it.
    BOOL BlendCell(CDC* pDC, const CRect& rcDest, const CRect& rcCell) const;

    // The full path of a skin file: the program folder, then relativeName.
    static std::string SkinPath(const char* relativeName);

private:
    // Colour bytes become colour * alpha / 255, truncated, when the image has alpha.
    void Premultiply();
};
