// The client's geometry as pure functions of the window size, the tab strip's bookkeeping,
// the skinned button's cell rule, the new-window rule and the settings file: no display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/CMainFrame.h"
#include "client/app/ClientSettings.h"
#include "client/chrome/CImgBtn.h"
#include "client/chrome/CTabBar.h"
#include "client/chrome/CTabItem.h"
#include "client/chrome/CTitleBar.h"
#include "client/chrome/CZQWebView.h"
#include "client/chrome/TabStrip.h"
#include "platform/ui/CSurfaceDC.h"
#include "tests/fixtures/TempFolder.h"

namespace {

// Checks that ComputeLayout, a pure function of the window size, nests the view, the 97-high tab
// strip and the title bar. For 640 x 480 the view is (1, 97, 639, 479): a one-pixel frame on the
// left, right and bottom, with the top at the strip's height.
TEST(ClientGeometry, FrameStripAndTitleBarForSeveralWidths)
{
    for (int width : {640, 1024, 1366, 1920}) {
        for (int height : {480, 768}) {
            CMainFrame::Layout layout = CMainFrame::ComputeLayout(width, height);
            EXPECT_EQ(layout.view, CRect(1, 97, width - 1, height - 1)) << width << "x" << height;
            EXPECT_EQ(layout.tabBar, CRect(0, 0, width, 97)) << width;
            // The title bar is inset one pixel from the strip on the left, right and top, so it is
            // two pixels narrower than the strip.
            EXPECT_EQ(layout.titleBar, CRect(1, 1, width - 1, 55)) << width;
            // The title bar's buttons sit at the right end of the bar, which is two pixels
            // narrower than the strip.
            CTitleBar::ButtonRects buttons = CTitleBar::LayoutButtons(layout.titleBar.Width());
            // Button rectangles are in the bar's own coordinates, and each is 35 wide. For width
            // 640 the bar is 638 wide, so X takes 603-638.
            EXPECT_EQ(buttons.x, CRect(width - 37, 0, width - 2, 20));
            // Minimise sits directly left of X: 638 - 70 = 568 to 603 when the width is 640.
            EXPECT_EQ(buttons.min, CRect(width - 72, 0, width - 37, 20));
            EXPECT_EQ(buttons.update, CRect(width - 107, 0, width - 72, 20));
        }
    }
    // The example of a 1024 strip: a bar of 1022 with "X" at 987-1022.
    CTitleBar::ButtonRects buttons = CTitleBar::LayoutButtons(1022);
    EXPECT_EQ(buttons.x, CRect(987, 0, 1022, 20));
    EXPECT_EQ(buttons.min, CRect(952, 0, 987, 20));
    EXPECT_EQ(buttons.update, CRect(917, 0, 952, 20));
}

// Tabs are 102 wide with a 2-pixel gap, so tab i starts at 57 + 104 * i. Index 40 gives 57 + 4160,
// which shows TabRect does no clamping to the strip width.
TEST(ClientGeometry, TabsAndTheirChildren)
{
    EXPECT_EQ(TabStrip::TabRect(0), CRect(57, 30, 159, 60));
    EXPECT_EQ(TabStrip::TabRect(1), CRect(161, 30, 263, 60));
    EXPECT_EQ(TabStrip::TabRect(2), CRect(265, 30, 367, 60));
    EXPECT_EQ(TabStrip::TabRect(40), CRect(57 + 4160, 30, 57 + 4160 + 102, 60)); // past any strip
    // The caption leaves 4 pixels on the left and 18 on the right of a 102-wide tab, and runs from
    // y 10 to the tab's bottom.
    EXPECT_EQ(CTabItem::CaptionRect(102, 30), CRect(4, 10, 84, 30));
    // The close box is 15 x 15 and ends 2 pixels short of the tab's right edge (100 of 102).
    EXPECT_EQ(CTabItem::CloseRect(102), CRect(85, 2, 100, 17));
    // The status area runs from x 160 to the strip's right edge, between y 72 and 93.
    EXPECT_EQ(CTabBar::StatusRect(1024), CRect(160, 72, 1024, 93));
}

// One step of a tab sequence and what the strip holds after it.
struct Step
{
    const char* what;
    // Any value other than 'a' or 'c' is run as activate by RunSteps.
    char op;   // 'a' add, 'c' close index, 'v' activate index
    int index; // for close and activate
    // Expected identifiers, in tab order, after this step.
    std::vector<int> ids;
    // Expected index of the current tab after this step.
    int current;
};

// Applies the steps in order to one fresh strip, and after each step compares the whole identifier
// list, read back through Count and IdAt, along with the current index.
void RunSteps(const std::vector<Step>& steps)
{
    TabStrip strip;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.op == 'a')
            strip.Add();
        else if (step.op == 'c')
            strip.Close(step.index);
        else
            strip.Activate(step.index);
        std::vector<int> ids;
        for (int i = 0; i < strip.Count(); ++i)
            ids.push_back(strip.IdAt(i));
        EXPECT_EQ(ids, step.ids);
        EXPECT_EQ(strip.Current(), step.current);
    }
}

// Identifiers are handed out downward from 3001 and a freed one is reused before any new one. Tab
// 0 is never closed, and indexes out of range are ignored without changing the current tab.
TEST(TabStrip, SequencesOfAddActivateAndClose)
{
    RunSteps({
        {"home tab", 'a', 0, {3001}, 0},
        {"the home tab cannot be closed", 'c', 0, {3001}, 0},
        {"two more: 3000, 2999, last one current", 'a', 0, {3001, 3000}, 1},
        {"", 'a', 0, {3001, 3000, 2999}, 2},
        {"closing tab 1 while tab 2 is current keeps it current at index 1", 'c', 1, {3001, 2999}, 1},
        {"the freed identifier comes back first", 'a', 0, {3001, 2999, 3000}, 2},
        {"activate the home tab", 'v', 0, {3001, 2999, 3000}, 0},
        {"closing tab 1 while tab 0 is current makes the tab moving in current", 'c', 1, {3001, 3000}, 1},
        {"closing the last tab makes the one before current", 'c', 1, {3001}, 0},
        {"an index past the end closes nothing", 'c', 5, {3001}, 0},
        {"a negative index closes nothing", 'c', -1, {3001}, 0},
        {"activating the current tab changes nothing", 'v', 0, {3001}, 0},
    });
}

// Close reports the identifier it freed, the former current index (or -1 when the closed tab was
// current) and the new current index.
TEST(TabStrip, CloseReportsWhatTheStripMustRedraw)
{
    TabStrip strip;
    for (int i = 0; i < 4; ++i)
        strip.Add();
    strip.Activate(3);
    TabStrip::Closed closed = strip.Close(1); // not the current one: current moves down
    EXPECT_EQ(closed.closedId, 3000);
    EXPECT_EQ(closed.formerCurrent, 2);
    EXPECT_EQ(closed.newCurrent, 1);
    closed = strip.Close(1); // the current one: no former current left
    EXPECT_EQ(closed.formerCurrent, -1);
    EXPECT_EQ(closed.newCurrent, 1);
    // Identifiers freed by the two closes are kept in FreeIds with the latest, 2999, at the back.
    EXPECT_EQ(strip.FreeIds().back(), 2999);
}

// Identifiers run from 3001 down to 2001, which is 1001 values. Once they are gone, Add returns 0
// and leaves the count and the current index as they were.
TEST(TabStrip, IdentifiersRunOutAfter1001Tabs)
{
    TabStrip strip;
    for (int i = 0; i < 1001; ++i)
        ASSERT_NE(strip.Add(), 0);
    EXPECT_EQ(strip.IdAt(1000), 2001);
    EXPECT_EQ(strip.Add(), 0);
    EXPECT_EQ(strip.Count(), 1001);
    EXPECT_EQ(strip.Current(), 1000);
    strip.Close(500);
    // Closing index 500 frees 3001 - 500 = 2501, and the next Add returns exactly that.
    EXPECT_EQ(strip.Add(), 2501); // the one just freed
}

// The cell pointer depends on m_pSkin being set and on m_nState. After a release, state 2
// suppresses hover until CellOnLeave sets state 1 again.
TEST(CImgBtn, CellsFollowTheButtonsState)
{
    CImageEx skin;
    CImgBtn button;
    // One-pixel cells, never read as pixels: only the returned rectangles are compared.
    const CRect pressed(0, 0, 1, 1), normal(1, 0, 2, 1), hover(2, 0, 3, 1);
    button.SetSkin(pressed, normal, hover);
    // No image: nothing is drawn in any state.
    EXPECT_EQ(button.CellOnHover(), nullptr);
    EXPECT_EQ(button.CellOnDrawItem(ODS_SELECTED), nullptr);
    // Pointing at an image that was never loaded is enough to make cells come back.
    button.m_pSkin = &skin;
    EXPECT_EQ(*button.CellOnHover(), hover);
    // Push and release without moving: pushed, then normal; resting shows no hover until
    // the pointer has left and come back.
    EXPECT_EQ(*button.CellOnDrawItem(ODS_SELECTED), pressed);
    EXPECT_EQ(*button.CellOnDrawItem(0), normal);
    EXPECT_EQ(button.m_nState, 2);
    EXPECT_EQ(button.CellOnHover(), nullptr);
    EXPECT_EQ(*button.CellOnLeave(), normal);
    EXPECT_EQ(button.m_nState, 1);
    EXPECT_EQ(*button.CellOnHover(), hover);
}

// Only a location equal byte for byte to a non-empty advertisement address opens a tab. A query
// string, a change of case or an empty value on either side all refuse.
TEST(CZQWebView, OnlyTheAdvertisementPageItselfOpensTabs)
{
    const std::string ad = "http://127.0.0.1:8080/advertisement.html";
    struct Case
    {
        std::string location;
        std::string advertisement;
        bool opens;
    } cases[] = {
        {ad, ad, true},
        {ad + "?x=1", ad, false},
        {"http://127.0.0.1:8080/Advertisement.html", ad, false},
        {"http://127.0.0.1:8080/shop.html", ad, false},
        {"", ad, false},
        {ad, "", false}, // no advertisement page set: no page opens tabs
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CZQWebView::OpensTab(c.location, c.advertisement), c.opens) << c.location;
}

// Only an http or https scheme passes, with the scheme's case ignored. A leading space, a relative
// path, a lookalike scheme or any other scheme is refused.
TEST(CHtmlView, OnlyWebAddressesGoToTheDesktopsBrowser)
{
    struct Case
    {
        std::string url;
        bool opens;
    } cases[] = {
        {"http://127.0.0.1:8080/shop.html", true},
        {"https://127.0.0.1/", true},
        {"HTTPS://127.0.0.1/", true},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/x", false},
        {"mailto:shop@example.com", false},
        {"javascript:alert(1)", false},
        {"data:text/html,x", false},
        {"x-terminal:http://127.0.0.1/", false},
        {"httpx://127.0.0.1/", false},
        {" http://127.0.0.1/", false},
        {"/shop.html", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CHtmlView::OpensInBrowser(c.url), c.opens) << c.url;
}

// With acceptEol 0 every \r and \n is removed wherever it appears, while tabs, spaces,
// backslashes, quotes and multibyte text stay. Any other value, negative ones included, returns
// the text unchanged.
TEST(CMainFrame, StripLineBreaksKeepsTheCodeOrAllOfIt)
{
    struct Case
    {
        std::string text;
        int acceptEol;
        std::string page;
    } cases[] = {
        {"", 0, ""},
        {"123\r\n", 0, "123"},
        {"\r\n", 0, ""},
        {"a\rb\nc\r\n", 0, "abc"},
        {"中文\t \\'\r\n", 0, "中文\t \\'"},
        {"123\r\n", 1, "123\r\n"},  // the page asked for the code as scanned
        {"123\r\n", -5, "123\r\n"},
        {"", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMainFrame::StripLineBreaks(c.text, c.acceptEol), c.page) << c.text << " " << c.acceptEol;
}

// Settings come from the [info] section, and keys in any other section are ignored. A missing file
// or key leaves the defaults set in Case. Numbers take their leading digits ("12ab" gives 12,
// "yes" gives 0), and strings longer than 259 bytes are cut to 259.
TEST(ClientSettings, FileCases)
{
    TempFolder folder;
    struct Case
    {
        const char* what;
        std::string file; // "" : no file at all
        std::string home;
        std::string title;
        int acceptEol;
        std::string advertisement;
        // Defaults for the scanner keys when they are absent: no device, a 30 ms key gap and a
        // minimum length of 3.
        std::string scanner = "";
        int maxKeyGapMs = 30;
        int minLength = 3;
    } cases[] = {
        {"no file", "", "", "", 0, ""},
        {"only the home address", "[info]\r\nmainWebAddress=http://a/\r\n", "http://a/", "", 0, ""},
        {"all keys, the updater's too",
         "[info]\nmainWebAddress=http://a/b\ntitle=店\nisaccepteol=1\nupdateWebAddress=http://u/\n"
         "advertisementWebAddress=http://ad/advertisement.html\nscannerDevice=USB Barcode Reader 2D\n"
         "scanMaxKeyGapMs=45\nscanMinLength=8\n",
         "http://a/b", "店", 1, "http://ad/advertisement.html", "USB Barcode Reader 2D", 45, 8},
        {"another section", "[other]\nmainWebAddress=http://a/\n", "", "", 0, ""},
        {"a value that is no number", "[INFO]\nisaccepteol=yes\n", "", "", 0, ""},
        {"a number with a tail", "[info]\nisaccepteol=12ab\n", "", "", 12, ""},
        {"an address of 300 bytes is cut to 259", "[info]\nmainWebAddress=" + std::string(300, 'x') + "\n",
         std::string(259, 'x'), "", 0, ""},
    };
    for (const Case& c : cases) {
        // Naming each file by its case's index (pointer difference) keeps cases from reading each
        // other's files. The "no file" case gets a unique path that is never written.
        std::string path = folder.PathOf(std::string("config-") + std::to_string(&c - cases) + ".ini");
        // Write takes a name relative to the folder, so the folder path and its separator are cut
        // off.
        if (!c.file.empty())
            folder.Write(path.substr(folder.Path().size() + 1), c.file);
        ClientSettings settings = ClientSettings::Read(path);
        EXPECT_EQ(settings.m_strMainWebAddress, c.home) << c.what;
        EXPECT_EQ(settings.m_strTitle, c.title) << c.what;
        EXPECT_EQ(settings.m_nAcceptEol, c.acceptEol) << c.what;
        EXPECT_EQ(settings.m_strAdvertisementWebAddress, c.advertisement) << c.what;
        EXPECT_EQ(settings.m_strScannerDevice, c.scanner) << c.what;
        EXPECT_EQ(settings.m_nScanMaxKeyGapMs, c.maxKeyGapMs) << c.what;
        EXPECT_EQ(settings.m_nScanMinLength, c.minLength) << c.what;
    }
}

// A skin whose cells each have their own colour, for the background and the border.
void MakeCellSkin(CImageEx& skin)
{
    // Zero bytes are fully transparent, so any area left unfilled adds nothing when blended. The
    // filled cells are opaque.
    std::vector<BYTE> bgra(164 * 273 * 4, 0);
    auto fill = [&](const CRect& r, BYTE b, BYTE g, BYTE red) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                BYTE* p = &bgra[(static_cast<size_t>(y) * 164 + x) * 4];
                p[0] = b, p[1] = g, p[2] = red, p[3] = 255;
            }
    };
    fill(CRect(0, 0, 10, 49), 10, 0, 0);   // band, left end
    fill(CRect(10, 0, 50, 49), 20, 0, 0);  // band, middle
    fill(CRect(50, 0, 60, 49), 30, 0, 0);  // band, right end
    // Overwrites the top row of the band's left end. The border's bottom row is expected in this
    // colour.
    fill(CRect(3, 0, 10, 1), 0, 0, 90);    // frame bottom edge (inside the band's left end)
    fill(CRect(0, 2, 1, 10), 0, 70, 0);    // side border
    fill(CRect(0, 83, 10, 90), 0, 0, 50);  // fill below the tab row
    // Built straight from memory, without the PNG round trip MakeSkin uses.
    skin.Create(164, 273, bgra.data(), true);
}

// An opaque pixel in the A, R, G, B layout GetPixel returns. Rgb(0, 0, 10) is blue 10.
uint32_t Rgb(int r, int g, int b)
{
    return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// The strip's 49-row band is drawn in three slices down to row 59: a 10-pixel left end, a middle
// stretched across, and a 10-pixel right end. From row 60 down come the side-border columns and
// the fill. The frame border touches only its edge pixels.
TEST(ClientGeometry, StripBackgroundAndFrameBorderByPixel)
{
    CImageEx skin;
    MakeCellSkin(skin);
    for (int width : {300, 1024}) {
        CSurfaceDC strip(width, 97, RGB(255, 255, 255));
        CTabBar::DrawBackground(&strip, &skin, width, 97);
        EXPECT_EQ(strip.GetPixel(0, 0), Rgb(0, 0, 10)) << width;
        EXPECT_EQ(strip.GetPixel(9, 59), Rgb(0, 0, 10));
        EXPECT_EQ(strip.GetPixel(10, 0), Rgb(0, 0, 20));
        EXPECT_EQ(strip.GetPixel(width - 11, 59), Rgb(0, 0, 20));
        EXPECT_EQ(strip.GetPixel(width - 10, 30), Rgb(0, 0, 30));
        // From row 60 down, the first and last columns take the side border.
        EXPECT_EQ(strip.GetPixel(0, 60), Rgb(0, 70, 0));
        EXPECT_EQ(strip.GetPixel(width - 1, 96), Rgb(0, 70, 0));
        // Inside the border columns, the area below the tab row takes the fill cell.
        EXPECT_EQ(strip.GetPixel(1, 60), Rgb(50, 0, 0));
        EXPECT_EQ(strip.GetPixel(width - 2, 96), Rgb(50, 0, 0));

        CSurfaceDC frame(width, 200, RGB(255, 255, 255));
        CMainFrame::DrawBorder(&frame, &skin, width, 200);
        EXPECT_EQ(frame.GetPixel(0, 100), Rgb(0, 70, 0));
        EXPECT_EQ(frame.GetPixel(width - 1, 5), Rgb(0, 70, 0));
        // The frame's bottom row takes the edge colour, while the row above it and the interior
        // stay white.
        EXPECT_EQ(frame.GetPixel(width / 2, 199), Rgb(90, 0, 0));
        EXPECT_EQ(frame.GetPixel(width / 2, 198), Rgb(255, 255, 255));
        EXPECT_EQ(frame.GetPixel(1, 100), Rgb(255, 255, 255));
    }
}

} // namespace
