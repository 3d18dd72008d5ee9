// The real client from a program folder of its own, on the test display under a window
// manager (openbox, started here when the display has none), against the local HTTP server
// serving the demo site, driven with xdotool as a user would and checked by its diagnostic
// lines, the server's request log and screenshots.
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "client/app/ClientLog.h"
#include "platform/ui/CImage.h"
#include "platform/ui/CRect.h"
#include "platform/ui/UiLog.h"
#include "platform/ui/WindowFunctions.h"
#include "tests/client/ClientDisplayFixture.h"

using namespace ClientDisplay;

namespace {

// Inside the back button's circle, off its arrow.
constexpr int kBackX = 22, kBackY = 70;

// Another cell changes hundreds of a button's pixels; a pushed button with the hover cell
// differs in a few dozen (its focus).
constexpr int kCellDiffers = 150;

// Pixels of r that differ between two screenshots.
int Differing(const CImage& a, const CImage& b, const CRect& r)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += std::memcmp(a.GetPixelAddress(x, y), b.GetPixelAddress(x, y), 3) != 0;
    return n;
}

TEST_F(ClientProgramTest, FirstTabLoadsTheHomePageFromTheServer)
{
    auto client = StartAndLoad();
    EXPECT_GE(m_server.RequestCount("/shop.html"), 1);
    EXPECT_NE(Log().find(ClientLog::kHomeUrl), std::string::npos);
    EXPECT_NE(Log().find(ChromeLog::TabOpened(3001, 0, Shop())), std::string::npos);
    // The window shows the program's icon.
    std::string window = VisibleWindowIds("--class QorWebClient");
    EXPECT_NE(Capture("xprop -id " + window.substr(0, window.find('\n')) + " _NET_WM_ICON 2>/dev/null")
                  .find("_NET_WM_ICON(CARDINAL) ="),
              std::string::npos);
    // It starts at login: the autostart entry names this program.
    EXPECT_NE(ReadFile(m_folder.PathOf("xdg/autostart/QorWebClient.desktop")).find(m_program + "/QorWebClient"),
              std::string::npos);
    // Three seconds after start-up the client tries to start the updater, which this
    // program folder lacks: it says so and goes on.
    EXPECT_TRUE(WaitForLog(ClientLog::kNotStarted));
    EXPECT_TRUE(client->Running());
}

// The skinned line closes the window at the left, right and bottom, beside and below the
// page, which ends one pixel short of each edge.
TEST_F(ClientProgramTest, BorderLineClosesTheWindowAroundThePage)
{
    auto client = StartAndLoad();
    Xdotool("mousemove 500 10");
    const int w = ScreenWidth();
    std::string shot = m_folder.PathOf("border.png");
    CImage screen;
    auto at = [&](int x, int y) {
        const BYTE* p = screen.GetPixelAddress(x, y);
        return Pixel{p[2], p[1], p[0]};
    };
    auto isPage = [](Pixel p) { return p.r == 0xf6 && p.g == 0xf9 && p.b == 0xfc; }; // the shop page's fill
    // Until the page is drawn at the window's maximised size, out to its right edge.
    ASSERT_TRUE(WaitFor([&] {
        Capture("import -window root png24:" + shot + " 2>/dev/null");
        return screen.Load(shot) && isPage(at(w - 2, screen.GetHeight() - 20));
    }, 10s));
    const int h = screen.GetHeight();
    for (int x : {w / 4, w / 2, 3 * w / 4}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(isPage(at(x, h - 2)));
        EXPECT_FALSE(isPage(at(x, h - 1)));
    }
    for (int y : {h / 2, h - 20}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(isPage(at(1, y)) && isPage(at(w - 2, y)));
        EXPECT_FALSE(isPage(at(0, y)));
        EXPECT_FALSE(isPage(at(w - 1, y)));
    }
}

TEST_F(ClientProgramTest, SecondStartRestoresTheRunningClientAndEnds)
{
    auto client = StartAndLoad();
    // Hidden by "X", the client keeps running.
    Click(ScreenWidth() - 20, 6); // "X"
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 0; }, 10s));
    EXPECT_TRUE(client->Running());

    // A second start brings it back and ends; one window, one client.
    auto second = StartClient();
    ASSERT_TRUE(second->Wait(20s));
    EXPECT_EQ(second->ExitCode(), 0);
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
    EXPECT_TRUE(client->Running());
    EXPECT_EQ(CountOf(Log(), ClientLog::kHomeUrl), 1);
}

TEST_F(ClientProgramTest, SecondStartGivesUpOnAFrozenClient)
{
    auto client = StartAndLoad();
    kill(client->Pid(), SIGSTOP);
    auto second = StartClient();
    bool ended = second->Wait(12s);
    kill(client->Pid(), SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_EQ(second->ExitCode(), 0);
    EXPECT_TRUE(WaitForLog(ClientLog::kNotAnswering));
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientProgramTest, TwoStartsAtTheSameMomentLeaveOne)
{
    auto first = StartClient();
    auto second = StartClient();
    ASSERT_TRUE(WaitFor([&] { return !first->Running() || !second->Running(); }, 30s));
    // The one left tries to start the updater three seconds after its start-up: it outlived
    // the start-up.
    EXPECT_TRUE(WaitForLog(ClientLog::kNotStarted)) << Log();
    EXPECT_NE(first->Running(), second->Running());
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 20s));
}

TEST_F(ClientProgramTest, NewWindowLinksOpenTabsOnlyOnTheAdvertisementPage)
{
    auto client = StartAndLoad();
    // The shop page's new-window link: no tab (the page's window is left to the desktop).
    Click(150, 97 + 422);

    // To the advertisement page in the same tab (which also shows that the click before has
    // been dealt with), then its new-window link: a tab on it.
    Click(150, 97 + 352);
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Advertisement()))) << Log();
    EXPECT_EQ(Log().find(ChromeLog::TabOpened(3000)), std::string::npos);
    Click(150, 97 + 422);
    EXPECT_TRUE(WaitForLog(ChromeLog::TabOpened(3000, 1, Advertisement()))) << Log();
    EXPECT_TRUE(WaitForLog(ChromeLog::PageLoaded(1, Advertisement()))) << Log();

    // Home loads the home address freshly into the current tab, not into a new one.
    int before = m_server.RequestCount("/shop.html");
    Click(100, 79);
    EXPECT_TRUE(WaitForLog(ChromeLog::PageLoaded(1, Shop()))) << Log();
    EXPECT_GT(m_server.RequestCount("/shop.html"), before);
    EXPECT_EQ(Log().find(ChromeLog::TabOpened(2999)), std::string::npos);

    // The second tab's "x" closes it (the program runs on, under the address checker too);
    // the home tab's "x" closes nothing.
    CRect second = CRect(161, 30, 263, 60);
    Click(second.left + 92, second.top + 9);
    EXPECT_TRUE(WaitForLog(ChromeLog::TabClosed(3000, 0))) << Log();
    Click(57 + 92, 30 + 9);
    // Refresh after it: once its load comes, the click on "x" has been dealt with.
    int loads = CountOf(Log(), ChromeLog::PageLoaded(0));
    Click(130, 79);
    EXPECT_TRUE(WaitForLog(ChromeLog::PageLoaded(0), loads + 1)) << Log();
    EXPECT_EQ(CountOf(Log(), ChromeLog::kClosed), 1);
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientProgramTest, HomeTakesThePlaceOfThePageInTheHistory)
{
    auto client = StartAndLoad();
    Click(150, 97 + 352); // to the advertisement page: the history holds shop, advertisement
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Advertisement()))) << Log();
    Click(100, 79); // home: the shop page takes the advertisement's place
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Shop()), 2)) << Log();
    Click(22, 79); // back: to the first shop page, not to the advertisement
    EXPECT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Shop()), 3)) << Log();
    EXPECT_EQ(CountOf(Log(), ChromeLog::PageLoaded(0, Advertisement())), 1) << Log();
}

TEST_F(ClientProgramTest, ClosingAMiddleTabMakesTheTabThatMovesInCurrent)
{
    auto client = StartAndLoad();
    // Tabs: 0 and 1 on the advertisement page, 2 on the shop page.
    Click(150, 97 + 352);
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Advertisement()))) << Log();
    Click(150, 97 + 422);
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(1, Advertisement()))) << Log();
    Click(150, 97 + 422);
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(2, Advertisement()))) << Log();
    Click(150, 97 + 352);
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(2, Shop()))) << Log();

    // The middle tab's "x": the shop tab moves into its place and is the current one, so
    // Refresh asks for the shop page again, and for nothing else.
    Click(161 + 92, 30 + 9);
    ASSERT_TRUE(WaitForLog(ChromeLog::ClosedCurrent(1))) << Log();
    int shop = m_server.RequestCount("/shop.html"), advertisement = m_server.RequestCount("/advertisement.html");
    Click(130, 79); // refresh
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(1, Shop()))) << Log();
    EXPECT_EQ(m_server.RequestCount("/shop.html"), shop + 1);
    EXPECT_EQ(m_server.RequestCount("/advertisement.html"), advertisement);
}

TEST_F(ClientProgramTest, ButtonsShowHoverAndPushedCells)
{
    auto client = StartAndLoad();
    // Each cell is waited for until it shows or the time is up; the checks then say which
    // did not. The normal cell is clear over the light fill (the same in two screenshots once
    // the pointer's leaving is drawn), the hover cell a white disc, the pushed cell a blue one.
    Xdotool("mousemove 500 400");
    Pixel normal{}, hover{}, pushed{};
    WaitFor([&] {
        Pixel before = ScreenPixel(kBackX, kBackY);
        normal = ScreenPixel(kBackX, kBackY);
        return before.r == normal.r && before.g == normal.g && before.b == normal.b;
    }, 5s);
    Xdotool("mousemove " + std::to_string(kBackX) + " " + std::to_string(kBackY + 1) + " mousemove " +
            std::to_string(kBackX + 1) + " " + std::to_string(kBackY + 1));
    WaitFor([&] { return (hover = ScreenPixel(kBackX, kBackY)).r > normal.r + 8; }, 5s);
    Xdotool("mousedown 1");
    WaitFor([&] {
        pushed = ScreenPixel(kBackX, kBackY);
        return pushed.r < normal.r - 40 && pushed.b > pushed.r + 30;
    }, 5s);
    Xdotool("mouseup 1");
    EXPECT_GT(hover.r, normal.r + 8) << normal.r << " " << hover.r;
    EXPECT_LT(pushed.r, normal.r - 40) << pushed.r;
    EXPECT_GT(pushed.b, pushed.r + 30);

    // "X": red while the pointer rests on it, dark red while pushed; then the window hides
    // and the program keeps running.
    int xx = ScreenWidth() - 30, xy = 5;
    Xdotool("mousemove " + std::to_string(xx) + " " + std::to_string(xy) + " mousemove " + std::to_string(xx + 1) +
            " " + std::to_string(xy));
    Pixel xHover{}, xPushed{};
    WaitFor([&] {
        xHover = ScreenPixel(xx, xy);
        return xHover.r > 180 && xHover.g < 110;
    }, 5s);
    Xdotool("mousedown 1");
    WaitFor([&] {
        xPushed = ScreenPixel(xx, xy);
        return xPushed.r < xHover.r - 25 && xPushed.g < 80;
    }, 5s);
    Xdotool("mouseup 1");
    EXPECT_GT(xHover.r, 180);
    EXPECT_LT(xHover.g, 110);
    EXPECT_LT(xPushed.r, xHover.r - 25);
    EXPECT_LT(xPushed.g, 80);
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 0; }, 10s));
    EXPECT_TRUE(client->Running());
}

// Each of these buttons shows three different cells: normal, hover (the pointer rests on it)
// and pushed (the button held down). Released off the button, a push does nothing.
TEST_F(ClientProgramTest, EveryButtonShowsItsOwnHoverAndPushedCells)
{
    auto client = StartAndLoad();
    const int w = ScreenWidth();
    struct Button
    {
        const char* name;
        CRect rect; // on the screen: the frame is maximised at the origin
    } buttons[] = {
        {"Update", CRect(w - 106, 0, w - 71, 20)}, {"Min", CRect(w - 71, 0, w - 36, 20)},
        {"Forward", CRect(40, 65, 75, 93)},       {"Home", CRect(87, 65, 115, 93)},
        {"Refresh", CRect(117, 65, 144, 93)},
    };
    const std::string shot = m_folder.PathOf("buttons.png");
    auto take = [&](CImage& image) {
        Capture("import -window root png24:" + shot + " 2>/dev/null");
        return image.Load(shot);
    };
    const int requests = m_server.RequestCount("/shop.html");
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        const int cx = (b.rect.left + b.rect.right) / 2, cy = (b.rect.top + b.rect.bottom) / 2;
        Xdotool("mousemove 500 400");
        CImage normal, hover, pushed;
        ASSERT_TRUE(WaitFor([&] { return take(normal) && take(hover) && Differing(normal, hover, b.rect) == 0; }, 5s));
        Xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " mousemove " + std::to_string(cx + 1) +
                " " + std::to_string(cy));
        EXPECT_TRUE(WaitFor([&] { return take(hover) && Differing(normal, hover, b.rect) >= kCellDiffers; }, 5s));
        Xdotool("mousedown 1");
        EXPECT_TRUE(WaitFor([&] {
            return take(pushed) && Differing(hover, pushed, b.rect) >= kCellDiffers &&
                   Differing(normal, pushed, b.rect) >= kCellDiffers;
        }, 5s)) << Differing(hover, pushed, b.rect) << " pixels differ from hover, "
                << Differing(normal, pushed, b.rect) << " from normal";
        Xdotool("mousemove 500 400 mouseup 1");
    }
    // Refresh after them (off the point pushed last, so no double click): once its load
    // comes, the releases before it have been dealt with, and its own request is the only one.
    int loads = CountOf(Log(), ChromeLog::PageLoaded(0));
    Click(124, 79);
    EXPECT_TRUE(WaitForLog(ChromeLog::PageLoaded(0), loads + 1)) << Log();
    EXPECT_EQ(VisibleWindows(), 1);
    EXPECT_EQ(m_server.RequestCount("/shop.html"), requests + 1);
}

// Once the pointer has left a button its normal cell is back, pixel for pixel, and the next
// visit shows the hover cell again: a title bar button, a navigation button and a tab that is
// not the current one.
TEST_F(ClientProgramTest, LeavingAButtonBringsItsNormalCellBack)
{
    auto client = StartAndLoad();
    Click(150, 97 + 352);
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Advertisement()))) << Log();
    Click(150, 97 + 422); // a second tab, which becomes the current one
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(1, Advertisement()))) << Log();
    const int w = ScreenWidth();
    struct Button
    {
        const char* name;
        CRect rect; // on the screen: the frame is maximised at the origin
    } buttons[] = {
        {"Min", CRect(w - 71, 0, w - 36, 20)},
        {"Home", CRect(87, 65, 115, 93)},
        {"first tab", CRect(57, 30, 159, 60)},
    };
    const std::string shot = m_folder.PathOf("leave.png");
    auto take = [&](CImage& image) {
        Capture("import -window root png24:" + shot + " 2>/dev/null");
        return image.Load(shot);
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        const int x = b.rect.left + 6, y = (b.rect.top + b.rect.bottom) / 2; // off a tab's "x"
        Xdotool("mousemove 500 400");
        CImage normal, now;
        ASSERT_TRUE(WaitFor([&] { return take(normal) && take(now) && Differing(normal, now, b.rect) == 0; }, 5s));
        for (int visit = 1; visit <= 2; ++visit) {
            SCOPED_TRACE(visit);
            Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousemove " +
                    std::to_string(x + 1) + " " + std::to_string(y));
            EXPECT_TRUE(WaitFor([&] { return take(now) && Differing(normal, now, b.rect) >= kCellDiffers; }, 5s))
                << Differing(normal, now, b.rect) << " pixels differ from the normal cell";
            Xdotool("mousemove 500 400");
            EXPECT_TRUE(WaitFor([&] { return take(now) && Differing(normal, now, b.rect) == 0; }, 5s))
                << Differing(normal, now, b.rect) << " pixels still differ from the normal cell";
        }
    }
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientProgramTest, LookCommandsAreKeptForTheUser)
{
    auto client = StartAndLoad();
    // Sent as another program of the user would, through the client's per-user folder.
    setenv("XDG_RUNTIME_DIR", m_folder.PathOf("runtime").c_str(), 1);
    HWND frame = FindWindowA("QorWebClient", nullptr);
    ASSERT_NE(frame, nullptr);
    SendMessageA(frame, WM_COMMAND, 216, 0);
    EXPECT_NE(ReadFile(m_folder.PathOf("config/qorweb/VU_Zezavaz.conf")).find("ApplicationLook=216"),
              std::string::npos);
    SendMessageA(frame, WM_COMMAND, 211, 0);
    EXPECT_NE(ReadFile(m_folder.PathOf("config/qorweb/VU_Zezavaz.conf")).find("ApplicationLook=211"),
              std::string::npos);
    EXPECT_TRUE(client->Running());
    EXPECT_EQ(VisibleWindows(), 1);
}

TEST_F(ClientProgramTest, AboutDialogIsModalAndCloses)
{
    auto client = StartAndLoad();
    setenv("XDG_RUNTIME_DIR", m_folder.PathOf("runtime").c_str(), 1);
    HWND frame = FindWindowA("QorWebClient", nullptr);
    ASSERT_NE(frame, nullptr);
    PostMessageA(frame, WM_COMMAND, 57664, 0); // ID_APP_ABOUT; the dialog's loop holds a send
    auto aboutShown = [] {
        return !VisibleWindowIds("--name '关于 VU_Zezavaz'").empty();
    };
    ASSERT_TRUE(WaitFor(aboutShown, 10s));
    std::string about = VisibleWindowIds("--name '关于 VU_Zezavaz'");
    about = about.substr(0, about.find('\n'));
    // No system menu and no close box: nothing of the window manager's that could hide it.
    EXPECT_TRUE(WaitFor([&] { return AsksOnlyToBeMoved(about); }, 10s))
        << Capture("xprop -id " + about + " _MOTIF_WM_HINTS _NET_FRAME_EXTENTS");
    // Centred over the client, which covers the screen.
    std::string frameIds = VisibleWindowIds("--name '^VU_Zezavaz$'");
    CRect frameRect = WindowRect(frameIds.substr(0, frameIds.find('\n'))), box = WindowRect(about);
    EXPECT_NEAR((box.left + box.right) / 2, (frameRect.left + frameRect.right) / 2, 2);
    EXPECT_NEAR((box.top + box.bottom) / 2, (frameRect.top + frameRect.bottom) / 2, 2);
    Xdotool("windowactivate --sync " + about + " key Escape");
    EXPECT_TRUE(WaitFor([&] { return !aboutShown(); }, 10s));
    EXPECT_TRUE(client->Running());
    EXPECT_EQ(VisibleWindows(), 1);
}

TEST_F(ClientProgramTest, KilledWebProcessBringsTheIntendedPageBack)
{
    auto client = StartAndLoad();
    int before = m_server.RequestCount("/shop.html");
    std::string pids = Capture("pgrep -P " + std::to_string(client->Pid()) + " WebKitWebProces");
    ASSERT_FALSE(pids.empty());
    Capture("kill -KILL " + pids.substr(0, pids.find('\n')));
    EXPECT_TRUE(WaitForLog(UiLog::kWebProcessEnded)) << Log();
    EXPECT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Shop()), 2)) << Log();
    EXPECT_GT(m_server.RequestCount("/shop.html"), before);
    EXPECT_TRUE(client->Running());
}

} // namespace
