#pragma once
#include <string>

class CDC;

// A font chosen by face name and size, for CDC::SelectObject. Plain value: the face and the
// height are what DrawText lays text out with. UI thread only.
class CFont
{
public:
    CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // A font of nPointSize tenths of a point: its height is -(dpi * nPointSize / 720),
    // rounded to the nearest pixel, with dpi the screen's vertical resolution (96 when there
    // is no screen or when pDC draws into memory). Returns TRUE; an unknown face falls back
    // to the desktop's sans-serif face when drawn.
    int CreatePointFont(int nPointSize, const char* lpszFaceName, CDC* pDC = nullptr);

    // The height in pixels, negative: the size of the character cell without leading.
    // 0 before CreatePointFont.
    int GetHeight() const { return m_nHeight; }
    const std::string& GetFaceName() const { return m_strFace; }

    // -(dpi * pointSize / 720) rounded half away from zero: 116 at 96 dpi is -15.
    static int PointSizeToHeight(int nPointSize, int dpi);

private:
    std::string m_strFace;
    int m_nHeight = 0;
};
