// The client in the notification area and the barcode capture, on the test display: hidden
// with "X" or "Min", codes typed with xdotool bring it back and reach the page's `hello` (a
// test page that reports each code it receives to the local server); the notification-area
// icon under Debian's trayer, clicked and its menu used as a user would.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/ClientLog.h"
#include "platform/ui/CRect.h"
#include "platform/ui/UiLog.h"
#include "platform/ui/WindowFunctions.h"
#include "tests/client/ClientDisplayFixture.h"

using namespace ClientDisplay;

namespace {

constexpr WPARAM kTrayNotify = 0x401; // WM_USER + 1

std::string UrlDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Types text and Enter on the display in one burst, delayMs between keys, as a scanner does.
void Scan(const std::string& text, int delayMs = 5)
{
    std::string quoted;
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    Xdotool("type --delay " + std::to_string(delayMs) + " -- '" + quoted + "\r'");
}

// Debian's trayer as the display's notification area: a panel at the bottom edge that
// maximised windows leave free. For one test; ended with it.
class NotificationArea
{
public:
    NotificationArea()
        : m_trayer(StartLogged({"trayer", "--edge", "bottom", "--align", "left", "--widthtype", "pixel", "--width", "120",
                                "--heighttype", "pixel", "--height", "32", "--SetDockType", "true", "--SetPartialStrut",
                                "true"},
                               "", m_log.PathOf("trayer.log")))
    {
        // Until it owns the display's tray selection, where icons dock; on a loaded machine
        // that can take long, so the wait follows trayer itself and ends when it does.
        m_bRuns = WaitFor([this] { return TrayOwned() || !m_trayer->Running(); }, 60s) && TrayOwned();
    }
    ~NotificationArea() { m_trayer->Terminate(5s); }
    bool Runs() const { return m_bRuns; }

private:
    // Whether a notification area holds the tray selection of screen 0, asked of the X server
    // through its library from Python, which the machine has anyway.
    static bool TrayOwned()
    {
        return Capture("python3 -c \"import ctypes; x = ctypes.CDLL('libX11.so.6'); "
                       "x.XOpenDisplay.restype = ctypes.c_void_p; d = x.XOpenDisplay(None); "
                       "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]; "
                       "x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]; "
                       "x.XGetSelectionOwner.restype = ctypes.c_ulong; "
                       "print(1 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b'_NET_SYSTEM_TRAY_S0', 0)) "
                       "else 0)\" 2>/dev/null") == "1\n";
    }

    TempFolder m_log;
    std::unique_ptr<ChildProcess> m_trayer;
    bool m_bRuns = false;
};

class ClientTrayTest : public ClientProgramTest
{
protected:
    ClientTrayTest()
    {
        m_strHomePath = "/scan.html";
        // xdotool's keys can come farther apart than a scanner's on a busy machine; and codes of
        // any length reach the client, whose own rule for short codes is tested here.
        m_strExtraSettings = "scanMaxKeyGapMs=250\r\nscanMinLength=1\r\n";
    }

    // The codes the page's hello received so far, in order.
    std::vector<std::string> HelloCodes() const
    {
        std::vector<std::string> codes;
        for (const auto& request : m_server.Requests()) {
            const std::string& path = request.first;
            if (path.rfind("/hello/", 0) == 0)
                codes.push_back(UrlDecode(path.substr(7, path.rfind('/') - 7)));
        }
        return codes;
    }

    void HideWithX() { HideWith(ScreenWidth() - 20); }

    // Clicks the title bar button at x ("X" or "Min") and waits until the window is gone and
    // the capture is on.
    void HideWith(int x)
    {
        Click(x, 6);
        ASSERT_TRUE(WaitFor([] { return VisibleWindows() == 0; }, 10s));
        // The capture starts in the same turn of the window thread that hides the window: once
        // that thread has answered a later message, it runs. (A notification for another icon
        // id does nothing and answers 1.)
        ASSERT_EQ(SendMessageA(Frame(), kTrayNotify, 129, 0x203), 1);
    }

    // Scans code while the client is hidden; "" once it is shown again and its log holds the
    // code, else what is missing.
    std::string ScanBringsItBack(const std::string& code)
    {
        int before = CountOf(Log(), "扫描码:\n");
        Scan(code);
        if (!WaitFor([&] { return CountOf(Log(), "扫描码:\n") > before && CountOf(Log(), code + "\r\n") > 0; }, 10s))
            return "no code in the log";
        if (!WaitFor([] { return VisibleWindows() == 1; }, 10s))
            return "the window did not come back";
        if (!WaitSettled())
            return "the window did not come back maximised";
        return "";
    }

    // The first visible window that xdotool finds with these search options.
    static std::string FindOne(const std::string& options)
    {
        std::string ids = VisibleWindowIds(options);
        return ids.substr(0, ids.find('\n'));
    }

    // The centre of the client's icon in the notification area, once it shows there.
    bool FindIcon(int& x, int& y)
    {
        CRect icon;
        if (!WaitFor([&] { return (icon = WindowRect(FindOne("--name RO_Vadodod"))).Width() > 4; }, 10s))
            return false;
        x = (icon.left + icon.right) / 2;
        y = (icon.top + icon.bottom) / 2;
        return true;
    }

    // What a user's double click on the icon at x, y sends.
    static void DoubleClick(int x, int y)
    {
        Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat 2 --delay 80 1");
    }

    // Opens the icon's menu with the right button and clicks its item-th item (from 0).
    void ChooseFromMenu(int iconX, int iconY, int item)
    {
        Xdotool("mousemove " + std::to_string(iconX) + " " + std::to_string(iconY) + " click 3");
        // The menu: a window of the client's of a menu's size.
        CRect menu;
        ASSERT_TRUE(WaitFor([&] {
            std::string ids = VisibleWindowIds("--class QorWebClient");
            std::istringstream list(ids);
            for (std::string id; std::getline(list, id);) {
                CRect r = WindowRect(id);
                if (r.Height() > 40 && r.Height() < 200 && r.Width() < 400)
                    menu = r;
            }
            return menu.Height() > 0;
        }, 10s));
        Click((menu.left + menu.right) / 2, menu.top + menu.Height() * (2 * item + 1) / 6);
    }

    HWND Frame()
    {
        setenv("XDG_RUNTIME_DIR", m_folder.PathOf("runtime").c_str(), 1);
        return FindWindowA("QorWebClient", nullptr);
    }
};

// Without a notification area: the client works, capture and all, and says so once.
TEST_F(ClientTrayTest, ScannedCodeBringsTheClientBackAndReachesHello)
{
    auto client = StartAndLoad();
    // Shown: keys go to the focused window, not to the capture. (Checked once the capture
    // has taken "123" below: a code taken before would be in the log ahead of it.)
    Scan("456");
    // Minimised from outside the client: hidden, but not capturing (checked the same way);
    // the icon's double click (sent as the desktop's notification would be) brings it back.
    Xdotool("windowminimize " + VisibleWindowIds("--name '^VU_Zezavaz$'"));
    ASSERT_TRUE(WaitFor([] { return VisibleWindows() == 0; }, 10s));
    Scan("321");
    EXPECT_EQ(SendMessageA(Frame(), kTrayNotify, 128, 0x203), 0);
    ASSERT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
    ASSERT_TRUE(WaitSettled());

    HideWithX();
    ASSERT_EQ(ScanBringsItBack("123"), "") << Log();
    EXPECT_EQ(CountOf(Log(), "扫描码:"), 1) << Log();
    EXPECT_EQ(CountOf(Log(), "456\r\n") + CountOf(Log(), "321\r\n"), 0) << Log();
    EXPECT_TRUE(WaitFor([&] { return HelloCodes() == std::vector<std::string>{"123"}; }, 10s));
    // The page call does not wait for the window's return (its layout, mapping and drawing,
    // tens of ms on a busy terminal): it is made first, and the window's showing follows.
    std::string log = Log();
    ASSERT_NE(log.find(ClientLog::kWindowBack), std::string::npos) << log;
    EXPECT_LT(log.find(ClientLog::kHelloCalled), log.find(ClientLog::kWindowBack)) << log;
    // Presented with the key's time: the desktop gave it the focus.
    EXPECT_TRUE(WaitFor([] {
        return Capture("xdotool getactivewindow 2>/dev/null") == VisibleWindowIds("--class QorWebClient");
    }, 10s)) << Capture("xdotool getactivewindow 2>/dev/null") << " is active";

    // Capture stays off after a code, until "Min" (a taken "789" would be in the log ahead
    // of "555").
    Scan("789");
    HideWith(ScreenWidth() - 50); // "Min"
    ASSERT_EQ(ScanBringsItBack("555"), "") << Log();
    EXPECT_EQ(CountOf(Log(), "扫描码:\n"), 2) << Log();
    EXPECT_EQ(CountOf(Log(), "789\r\n"), 0) << Log();
    EXPECT_TRUE(WaitFor([&] { return HelloCodes().size() == 2; }, 10s));
    EXPECT_EQ(HelloCodes().back(), "555");
    EXPECT_EQ(CountOf(Log(), UiLog::kNoNotificationArea), 1) << Log();
    EXPECT_TRUE(client->Running());
}

// Codes scanned while the page is not ready (loading, hung, restarting) wait for it: each
// reaches hello once, in the order scanned.
TEST_F(ClientTrayTest, CodesScannedWhileThePageLoadsOrHangsReachHelloOnceInOrder)
{
    std::string page = ReadFile(std::string(QOR_FIXTURES_DIR) + "/site/scan.html");
    page.replace(page.find("<p>"), 3, "<button style=\"position: absolute; left: 20px; top: 20px; width: 400px; "
                                      "height: 60px\" onclick=\"while (true) {}\">hang</button><p>");
    m_server.AddFile("scan.html", page);
    auto client = StartAndLoad();
    std::vector<std::string> expected;
    auto scanHidden = [&](const std::string& code) {
        HideWithX();
        expected.push_back(code);
        return ScanBringsItBack(code);
    };

    // A load: the page is slow to come.
    HttpTestServer::Fault slow;
    slow.headersDelay = 10;
    m_server.SetFault("/scan.html", slow);
    Click(130, 79); // Refresh
    ASSERT_TRUE(WaitFor([&] { return m_server.RequestCount("/scan.html") == 2; }, 10s));
    for (const char* code : {"1001", "1002"})
        ASSERT_EQ(scanHidden(code), "") << Log();
    m_server.ClearFaults();
    ASSERT_TRUE(WaitFor([&] { return HelloCodes() == expected; }, 20s)) << Log();

    // A hang: the page is ended and loaded again.
    Click(200, 97 + 50);
    for (const char* code : {"2001", "2002"})
        ASSERT_EQ(scanHidden(code), "") << Log();
    ASSERT_TRUE(WaitFor([&] { return HelloCodes() == expected; }, 30s)) << Log();
    EXPECT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Home()), 3)) << Log();
    EXPECT_EQ(HelloCodes(), expected);
    EXPECT_TRUE(client->Running());
}

// What reaches hello: the code unchanged as a value, nothing of it run as script; short
// codes are shown but never passed on.
TEST_F(ClientTrayTest, CodesReachHelloAsTheyWereOrNotAtAll)
{
    auto client = StartAndLoad();
    struct Case
    {
        std::string code;
        bool reachesHello;
    } cases[] = {
        {"a'b\"c\\d</script>');fetch('/evil');//", true},
        {"12", false},
        // The last reaches hello: a call for a code before it would have come ahead of it.
        {"x\\'); fetch(\"/evil\"); ('", true},
    };
    std::vector<std::string> reaching;
    for (const Case& c : cases) {
        HideWithX();
        ASSERT_EQ(ScanBringsItBack(c.code), "") << c.code << "\n" << Log();
        if (c.reachesHello) {
            reaching.push_back(c.code);
            EXPECT_TRUE(WaitFor([&] { return HelloCodes().size() >= reaching.size(); }, 10s)) << c.code;
        }
    }
    EXPECT_EQ(HelloCodes(), reaching);
    EXPECT_EQ(m_server.RequestCount("/evil"), 0);
}

// Brought back by the icon's double click or by "显示程序", the client no longer captures:
// what the cashier types and ends with Enter stays in the page.
TEST_F(ClientTrayTest, ComingBackByTheIconOrItsMenuStopsTheCapture)
{
    NotificationArea tray;
    ASSERT_TRUE(tray.Runs());
    auto client = StartAndLoad();
    int iconX = 0, iconY = 0;
    ASSERT_TRUE(FindIcon(iconX, iconY));
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "double click" : "menu");
        HideWithX();
        if (way == 0)
            DoubleClick(iconX, iconY);
        else
            ChooseFromMenu(iconX, iconY, 0);
        ASSERT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
        Scan("100");
    }
    // A code the capture took would be in the log and at hello ahead of this one.
    HideWithX();
    ASSERT_EQ(ScanBringsItBack("200"), "") << Log();
    EXPECT_EQ(CountOf(Log(), "扫描码:"), 1) << Log();
    EXPECT_TRUE(WaitFor([&] { return !HelloCodes().empty(); }, 10s));
    EXPECT_EQ(HelloCodes(), std::vector<std::string>{"200"});
}

// A modal box iconified through the window manager takes the client with it to the tray;
// brought back by the icon, the client shows the box on top of it with the focus, so that it
// never waits behind a box the user cannot see.
TEST_F(ClientTrayTest, AnIconifiedBoxComesBackWithTheClientAndAnswersEnter)
{
    NotificationArea tray;
    ASSERT_TRUE(tray.Runs());
    auto client = StartAndLoad();
    int iconX = 0, iconY = 0;
    ASSERT_TRUE(FindIcon(iconX, iconY));
    HWND frame = Frame();
    ASSERT_NE(frame, nullptr);
    PostMessageA(frame, WM_COMMAND, 57664, 0); // the About box, modal over the client
    const std::string name = "--name '关于 VU_Zezavaz'";
    ASSERT_TRUE(WaitFor([&] { return !FindOne(name).empty(); }, 10s));
    const std::string about = FindOne(name);

    Xdotool("windowminimize " + about);
    ASSERT_TRUE(WaitFor([&] { return FindOne(name).empty() && VisibleWindows() == 0; }, 10s));
    DoubleClick(iconX, iconY);
    ASSERT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
    EXPECT_TRUE(WaitFor([&] { return FindOne(name) == about; }, 10s));
    EXPECT_TRUE(WaitFor([&] { return Capture("xdotool getactivewindow 2>/dev/null") == about + "\n"; }, 10s))
        << Capture("xdotool getactivewindow 2>/dev/null") << " is active, not " << about;
    Xdotool("key Return"); // to whatever has the focus
    EXPECT_TRUE(WaitFor([&] { return FindOne(name).empty(); }, 10s));
    EXPECT_EQ(VisibleWindows(), 1);
    EXPECT_TRUE(client->Running());
}

// The settings' burst rule (here 100 ms between keys, and the default of 3 characters).
class ClientScanRuleTest : public ClientTrayTest
{
protected:
    ClientScanRuleTest() { m_strExtraSettings = "scanMaxKeyGapMs=100\r\n"; }
};

// While hidden, typing that is no code leaves the client hidden and the page untouched: the
// first code after it is the first the client sees.
TEST_F(ClientScanRuleTest, OnlyABurstBringsTheClientBack)
{
    auto client = StartAndLoad();
    HideWithX();
    Scan("12");         // too short
    Scan("45678", 300); // typed as a person types
    Scan("");           // Enter alone
    ASSERT_EQ(ScanBringsItBack("4711"), "") << Log();
    EXPECT_EQ(CountOf(Log(), "扫描码:\n"), 1) << Log();
    EXPECT_TRUE(WaitFor([&] { return HelloCodes() == std::vector<std::string>{"4711"}; }, 10s));
}

TEST_F(ClientTrayTest, NotificationIconBringsTheClientBackAndItsMenuWorks)
{
    NotificationArea tray;
    ASSERT_TRUE(tray.Runs());
    auto client = StartAndLoad();
    int iconX = 0, iconY = 0;
    ASSERT_TRUE(FindIcon(iconX, iconY));
    EXPECT_EQ(CountOf(Log(), UiLog::kNoNotificationArea), 0);

    // A notification for another icon id: 1, and nothing changes.
    HideWithX();
    HWND frame = Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(SendMessageA(frame, kTrayNotify, 129, 0x203), 1);
    // A single click does nothing; a double click brings the client back. Nothing is to come
    // of the notification nor of the click: one bounded look for both, which also keeps the
    // click apart from the double click.
    Click(iconX, iconY);
    EXPECT_FALSE(WaitFor([] { return VisibleWindows() != 0; }, 1s));
    DoubleClick(iconX, iconY);
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));

    // "关于我们" while hidden: the About dialog, the client stays hidden and capturing.
    HideWithX();
    ChooseFromMenu(iconX, iconY, 1);
    auto aboutShown = [] { return !VisibleWindowIds("--name '关于 VU_Zezavaz'").empty(); };
    ASSERT_TRUE(WaitFor(aboutShown, 10s));
    Xdotool("windowactivate --sync " + FindOne("--name '关于 VU_Zezavaz'") + " key Escape");
    ASSERT_TRUE(WaitFor([&] { return !aboutShown(); }, 10s));
    EXPECT_EQ(VisibleWindows(), 0);
    ASSERT_EQ(ScanBringsItBack("4711"), "") << Log();

    // "显示程序" brings it back; "退出程序" ends it.
    HideWithX();
    ChooseFromMenu(iconX, iconY, 0);
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
    // The window settles and takes the focus before the menu opens again.
    EXPECT_TRUE(WaitSettled());
    EXPECT_TRUE(WaitFor([] {
        return Capture("xdotool getactivewindow 2>/dev/null") == VisibleWindowIds("--name '^VU_Zezavaz$'");
    }, 10s));
    ChooseFromMenu(iconX, iconY, 2);
    ASSERT_TRUE(client->Wait(20s)) << Log();
    EXPECT_EQ(client->ExitCode(), 0);
}

} // namespace
