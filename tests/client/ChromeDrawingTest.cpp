// Skin images drawn into memory and checked by pixel: premultiplication at load, stretched
// cells, and the device context's text and fonts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/chrome/CImageEx.h"
#include "platform/ui/CFont.h"
#include "platform/ui/CSurfaceDC.h"
#include "tests/fixtures/TempFolder.h"

namespace {

constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// An image of width x height filled by colour(x, y) -> {b, g, r, a}, saved as a PNG with
// alpha and loaded back as a skin.
template <class Colour>
void MakeSkin(CImageEx& skin, const TempFolder& folder, int width, int height, Colour colour)
{
    std::vector<BYTE> bgra;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto c = colour(x, y);
            bgra.insert(bgra.end(), c.begin(), c.end());
        }
    CImage raw;
    raw.Create(width, height, bgra.data(), true);
    ASSERT_TRUE(raw.Save(folder.PathOf("skin.png")));
    ASSERT_TRUE(skin.LoadFile(folder.PathOf("skin.png")));
}

using Bgra = std::array<BYTE, 4>;

TEST(CImageEx, PremultipliesOnceAtLoad)
{
    TempFolder folder;
    CImageEx skin;
    const Bgra pixels[] = {{200, 100, 50, 128}, {10, 20, 30, 0}, {1, 2, 250, 255}, {255, 255, 255, 1}};
    MakeSkin(skin, folder, 4, 1, [&](int x, int) { return pixels[x]; });
    const Bgra stored[] = {{100, 50, 25, 128}, {0, 0, 0, 0}, {1, 2, 250, 255}, {1, 1, 1, 1}};
    for (int x = 0; x < 4; ++x) {
        const BYTE* p = skin.GetPixelAddress(x, 0);
        EXPECT_EQ(Bgra({p[0], p[1], p[2], p[3]}), stored[x]) << "pixel " << x;
    }
    // Drawing leaves the stored bytes as they are.
    CSurfaceDC dc(8, 8, RGB(255, 255, 255));
    for (int i = 0; i < 3; ++i)
        skin.BlendCell(&dc, CRect(0, 0, 8, 8), CRect(0, 0, 4, 1));
    EXPECT_EQ(Bgra({skin.GetPixelAddress(0, 0)[0], skin.GetPixelAddress(0, 0)[1], skin.GetPixelAddress(0, 0)[2],
                    skin.GetPixelAddress(0, 0)[3]}),
              stored[0]);
}

TEST(CImage, RefusesImagesOfMoreThan8192PixelsOnASide)
{
    TempFolder folder;
    struct Case
    {
        int width, height;
        bool loads;
    };
    for (Case c : {Case{8192, 1, true}, Case{8193, 1, false}, Case{1, 8193, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<BYTE> bgra(static_cast<size_t>(c.width) * c.height * 4, 0x80);
        CImage made;
        made.Create(c.width, c.height, bgra.data(), true);
        ASSERT_TRUE(made.Save(folder.PathOf("big.png")));
        CImage loaded;
        EXPECT_EQ(loaded.Load(folder.PathOf("big.png")), c.loads);
        EXPECT_EQ(loaded.GetWidth(), c.loads ? c.width : 0);
    }
}

TEST(CImageEx, BlendsPremultipliedSourceOver)
{
    TempFolder folder;
    CImageEx skin;
    // Half-transparent red over a white background: 255 * 0.5 + 255 * (1 - 0.5) per channel
    // for red, 0 + 255 * (1 - 128/255) for green and blue.
    MakeSkin(skin, folder, 2, 2, [](int, int) { return Bgra{0, 0, 255, 128}; });
    CSurfaceDC dc(4, 4, RGB(255, 255, 255));
    EXPECT_TRUE(skin.BlendCell(&dc, CRect(0, 0, 2, 2), CRect(0, 0, 2, 2)));
    uint32_t p = dc.GetPixel(1, 1);
    EXPECT_EQ(p >> 24, 255u);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 255, 1);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 127, 1);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 1);
    // Outside the destination nothing changes; a fully transparent cell changes nothing.
    EXPECT_EQ(dc.GetPixel(2, 2), Argb(255, 255, 255, 255));
}

TEST(CImageEx, StretchesCellsToTheDestination)
{
    TempFolder folder;
    CImageEx skin;
    // Columns 0-11 blue, 12-23 green, 24-27 red: a 24-wide cell and its neighbour.
    MakeSkin(skin, folder, 28, 3, [](int x, int) {
        return x < 12 ? Bgra{255, 0, 0, 255} : x < 24 ? Bgra{0, 255, 0, 255} : Bgra{0, 0, 255, 255};
    });
    struct Case
    {
        CRect dest;
        CRect cell;
        int x;
        int y;
        uint32_t expected;
    } cases[] = {
        // 24 wide into 35: left half blue to about 17, right half green to the edge, and
        // the neighbouring red column never bleeds in.
        {{0, 0, 35, 20}, {0, 0, 24, 3}, 0, 0, Argb(255, 0, 0, 255)},
        {{0, 0, 35, 20}, {0, 0, 24, 3}, 16, 19, Argb(255, 0, 0, 255)},
        {{0, 0, 35, 20}, {0, 0, 24, 3}, 18, 10, Argb(255, 0, 255, 0)},
        {{0, 0, 35, 20}, {0, 0, 24, 3}, 34, 19, Argb(255, 0, 255, 0)},
        {{0, 0, 35, 20}, {0, 0, 24, 3}, 35, 10, Argb(255, 255, 255, 255)},
        // A one-pixel column stretched down a whole edge, at an offset.
        {{5, 2, 6, 40}, {25, 1, 26, 2}, 5, 2, Argb(255, 255, 0, 0)},
        {{5, 2, 6, 40}, {25, 1, 26, 2}, 5, 39, Argb(255, 255, 0, 0)},
        {{5, 2, 6, 40}, {25, 1, 26, 2}, 6, 20, Argb(255, 255, 255, 255)},
        {{5, 2, 6, 40}, {25, 1, 26, 2}, 4, 20, Argb(255, 255, 255, 255)},
    };
    for (const Case& c : cases) {
        CSurfaceDC dc(40, 40, RGB(255, 255, 255));
        skin.BlendCell(&dc, c.dest, c.cell);
        EXPECT_EQ(dc.GetPixel(c.x, c.y), c.expected)
            << "cell " << c.cell.left << "," << c.cell.top << " at " << c.x << "," << c.y;
    }
}

TEST(CImageEx, EmptyOrOutOfRangeDrawsNothing)
{
    TempFolder folder;
    CImageEx missing;
    EXPECT_FALSE(missing.LoadFile(folder.PathOf("none.png")));
    folder.Write("broken.png", "\x89PNG not really");
    EXPECT_FALSE(missing.LoadFile(folder.PathOf("broken.png")));
    CSurfaceDC dc(10, 10, RGB(1, 2, 3));
    EXPECT_FALSE(missing.BlendCell(&dc, CRect(0, 0, 10, 10), CRect(0, 0, 5, 5)));

    CImageEx skin;
    MakeSkin(skin, folder, 4, 4, [](int, int) { return Bgra{0, 0, 0, 255}; });
    EXPECT_FALSE(skin.BlendCell(&dc, CRect(0, 0, 10, 10), CRect(2, 2, 6, 6))); // past the image
    EXPECT_FALSE(skin.BlendCell(&dc, CRect(0, 0, 0, 10), CRect(0, 0, 4, 4)));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(dc.GetPixel(x, y), Argb(255, 1, 2, 3));
}

TEST(CFont, PointSizesGiveNegativePixelHeights)
{
    EXPECT_EQ(CFont::PointSizeToHeight(116, 96), -15);
    EXPECT_EQ(CFont::PointSizeToHeight(90, 96), -12);
    EXPECT_EQ(CFont::PointSizeToHeight(90, 120), -15);
    EXPECT_EQ(CFont::PointSizeToHeight(116, 120), -19); // 19.33
    CSurfaceDC dc(1, 1, 0);
    CFont font;
    font.CreatePointFont(116, "黑体", &dc);
    EXPECT_EQ(font.GetHeight(), -15);
}

// The leftmost column with ink of the text drawn at x 0, or -1.
int FirstInkColumn(const std::string& text)
{
    CSurfaceDC dc(300, 30, RGB(255, 255, 255));
    CFont font;
    font.CreatePointFont(116, "黑体", &dc);
    dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 0, 0));
    dc.DrawText(text, CRect(0, 0, 300, 30), 0);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 30; ++y)
            if (dc.GetPixel(x, y) != Argb(255, 255, 255, 255))
                return x;
    return -1;
}

TEST(CDC, DrawTextKeepsLeadingSpacesAndClips)
{
    int plain = FirstInkColumn("首页");
    int spaced = FirstInkColumn("     首页");
    int oneSpace = FirstInkColumn(" 首页");
    ASSERT_GE(plain, 0);
    ASSERT_GT(oneSpace, plain);
    EXPECT_NEAR(spaced - plain, 5 * (oneSpace - plain), 2);

    // Text is drawn in the text colour and never outside its rectangle.
    CSurfaceDC dc(100, 40, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 255));
    dc.DrawText("WWWWWWWWWWWWWW\nWWWW", CRect(10, 10, 40, 20), 0);
    bool inkInside = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            uint32_t p = dc.GetPixel(x, y);
            if (p == Argb(255, 255, 255, 255))
                continue;
            ASSERT_TRUE(CRect(10, 10, 40, 20).PtInRect(x, y)) << x << "," << y;
            inkInside = inkInside || p == Argb(255, 0, 0, 255);
        }
    EXPECT_TRUE(inkInside);
}

} // namespace
