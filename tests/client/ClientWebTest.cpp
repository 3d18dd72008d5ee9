// What pages may make the real client do, on the test display: web processes that die at
// any pace, new-window requests (tabs on the advertisement page, the desktop's browser
// elsewhere, one per click), downloads, and what closed tabs give back. The desktop's
// browser is a stand-in script named by a private XDG data folder, which records what it
// is asked to open.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/ClientLog.h"
#include "platform/ui/UiLog.h"
#include "tests/client/ClientDisplayFixture.h"

using namespace ClientDisplay;

namespace {

namespace fs = std::filesystem;

// A page whose buttons run a script each when clicked; button i lies at ButtonX, ButtonY(i)
// on the screen (below the client's 97-pixel band).
std::string ButtonPage(const std::vector<std::string>& scripts, const std::string& more = "")
{
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
                       "button { position: absolute; left: 20px; width: 400px; height: 60px; }</style></head><body>";
    for (size_t i = 0; i < scripts.size(); ++i)
        page += "<button id=\"b" + std::to_string(i) + "\" style=\"top: " + std::to_string(20 + 100 * i) +
                "px\" onclick=\"" + scripts[i] + "\">" + std::to_string(i) + "</button>";
    return page + more + "</body></html>";
}
constexpr int kButtonX = 200;
int ButtonY(int i)
{
    return 97 + 50 + 100 * i;
}

// The web processes the client has started (not its network process), in pid order.
std::vector<pid_t> WebProcesses(pid_t client)
{
    std::istringstream out(Capture("pgrep -P " + std::to_string(client) + " WebKitWebProces"));
    std::vector<pid_t> pids;
    for (pid_t pid; out >> pid;)
        pids.push_back(pid);
    return pids;
}

size_t CountIn(const std::string& folder)
{
    std::error_code error;
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}

class ClientWebTest : public ClientProgramTest
{
protected:
    // The desktop's browser, for http, https and plain text, is a script that appends each
    // address it gets to a file.
    void UseStandInBrowser()
    {
        std::string script = m_folder.PathOf("browser.sh");
        m_folder.Write("browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + LaunchedPath() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        m_folder.Write("data/applications/qorweb-test-browser.desktop",
                       "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script +
                           " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/ftp;"
                           "x-scheme-handler/mailto;text/plain;\n");
        std::string handlers = "[Default Applications]\n";
        for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/ftp",
                                 "x-scheme-handler/mailto", "text/plain"})
            handlers += std::string(type) + "=qorweb-test-browser.desktop\n";
        m_folder.Write("config/mimeapps.list", handlers);
        m_extraEnv.push_back("XDG_DATA_HOME=" + m_folder.PathOf("data"));
    }
    void UseHome(const std::string& path)
    {
        m_strHomePath = path;
        WriteSettings();
    }
    std::string LaunchedPath() const { return m_folder.PathOf("launched.txt"); }
    std::string Launched() const { return ReadFile(LaunchedPath()); }
};

TEST_F(ClientWebTest, WebProcessDeathsAtAnyPaceLeaveTheClientRunning)
{
    auto client = StartAndLoad();
    std::string loaded = ChromeLog::PageLoaded(0, Shop());
    int loads = CountOf(Log(), loaded);
    // The web process is killed, and whatever web process the client has the pace later: a
    // replacement started at once would die while it starts. Ten kills 100 ms apart, as a
    // terminal whose web processes keep dying for a second.
    for (auto [paceMs, kills] : {std::pair{50, 2}, std::pair{100, 10}, std::pair{300, 2}}) {
        for (int round = 0; round < kills; ++round) {
            if (round > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(paceMs)); // the pace under test
            std::vector<pid_t> pids = WebProcesses(client->Pid());
            ASSERT_TRUE(round > 0 || !pids.empty()) << Log();
            for (pid_t pid : pids)
                ::kill(pid, SIGKILL);
        }
        // Once the kills stop, the page comes back.
        WaitFor([&] { return CountOf(Log(), loaded) > loads || !client->Running(); }, 60s);
        ASSERT_TRUE(client->Running()) << "pace " << paceMs << " ms\n" << Log();
        ASSERT_GT(CountOf(Log(), loaded), loads) << "pace " << paceMs << " ms\n" << Log();
        loads = CountOf(Log(), loaded);
    }
}

TEST_F(ClientWebTest, AnUnreachableSiteShowsTheWaitingPageAndComesBackByItself)
{
    // Started while the site is down: the client's own waiting page, tries spaced out.
    m_server.Stop();
    auto client = StartClient();
    ASSERT_TRUE(WaitForLog(UiLog::WaitingFor(Home()))) << Log();
    ASSERT_TRUE(WaitForLog(UiLog::TryingAgain(Home()), 2, 20s)) << Log();
    EXPECT_TRUE(WaitForLog(UiLog::NextTry(8))) << Log();
    EXPECT_EQ(Log().find(ChromeLog::PageLoaded(0)), std::string::npos) << Log(); // no error page as a page
    EXPECT_EQ(CountOf(Log(), UiLog::TryingAgain(Home())), 2) << Log();

    // The site comes back: the page within the back-off step, asked for once.
    m_server.Start();
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Home()), 1, 20s)) << Log();
    EXPECT_EQ(m_server.RequestCount("/shop.html"), 1);
    EXPECT_LE(CountOf(Log(), UiLog::TryingAgain(Home())), 3) << Log();

    // The site goes while the page is shown; Refresh finds it gone, and the page comes back
    // with the site, from the first step of the back-off again.
    m_server.Stop();
    ASSERT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
    int waits = CountOf(Log(), UiLog::WaitingFor(Home()));
    Click(130, 79); // Refresh
    ASSERT_TRUE(WaitForLog(UiLog::WaitingFor(Home()), waits + 1, 30s)) << Log();
    EXPECT_NE(Log().rfind(UiLog::NextTry(2)), std::string::npos);
    EXPECT_GT(Log().rfind(UiLog::NextTry(2)), Log().rfind(ChromeLog::PageLoaded(0))) << Log();
    m_server.Start();
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Home()), 2, 20s)) << Log();
    EXPECT_EQ(m_server.RequestCount("/shop.html"), 2);
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientWebTest, AfterThreeReloadsInARowTheNextWaitsForTheBackOff)
{
    auto client = StartAndLoad();
    const int requests = m_server.RequestCount("/shop.html");
    // The page is slow to answer, and each reload's web process is killed while it is asked
    // for, so no page finishes in between.
    HttpTestServer::Fault slow;
    slow.headersDelay = 60;
    m_server.SetFault("/shop.html", slow);
    for (int reload = 1; reload <= 3; ++reload) {
        for (pid_t pid : WebProcesses(client->Pid()))
            ::kill(pid, SIGKILL);
        ASSERT_TRUE(WaitFor([&] { return m_server.RequestCount("/shop.html") >= requests + reload; }, 15s))
            << "reload " << reload << "\n" << Log();
    }
    for (pid_t pid : WebProcesses(client->Pid()))
        ::kill(pid, SIGKILL);
    // The fourth death in a row: the waiting page, and no request until its first step.
    ASSERT_TRUE(WaitForLog(UiLog::NextTry(2), 1, 15s)) << Log();
    EXPECT_EQ(m_server.RequestCount("/shop.html"), requests + 3);
    m_server.ClearFaults();
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Shop()), 2, 15s)) << Log();
    EXPECT_EQ(m_server.RequestCount("/shop.html"), requests + 4);
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientWebTest, AHungPageIsEndedAndHomeAndRefreshWorkOnIt)
{
    UseHome("/hang.html");
    m_server.AddFile("hang.html", ButtonPage({"while (true) {}"}));
    auto client = StartAndLoad();
    std::string loaded = ChromeLog::PageLoaded(0, Home());
    // Left alone, the page is loaded again within 15 s of the hang.
    Click(kButtonX, ButtonY(0));
    auto hung = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForLog(loaded, 2, 20s)) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - hung, 15s) << Log();
    // Home and Refresh, once the engine finds the page not answering, end it at once.
    int count = 2;
    for (auto [name, x] : {std::pair{"Home", 100}, std::pair{"Refresh", 130}}) {
        int silent = CountOf(Log(), "web process not answering");
        Click(kButtonX, ButtonY(0));
        ASSERT_TRUE(WaitForLog("web process not answering", silent + 1, 10s)) << name << "\n" << Log();
        Click(x, 79);
        ASSERT_TRUE(WaitForLog(loaded, ++count, 5s)) << name << "\n" << Log();
    }
    EXPECT_EQ(CountOf(Log(), "has not answered for"), 1) << Log();
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientWebTest, APagePrintsOncePerClickAndCtrlPStillPrints)
{
    UseHome("/print.html");
    m_server.AddFile("print.html", ButtonPage({"window.print(); window.print();"},
                                              "<script>setTimeout(function () { window.print(); }, 0);</script>"));
    auto client = StartAndLoad();
    std::string refused = "print refused: " + Home();
    auto dialog = [] { return VisibleWindowIds("--name '^(Print|打印)$'"); };
    auto closeDialog = [&] {
        std::string id = dialog();
        Xdotool("windowactivate --sync " + id.substr(0, id.find('\n')) + " key Escape");
        return WaitFor([&] { return dialog().empty(); }, 10s);
    };
    // Without a click, nothing; with one, one dialog, and the second request is refused.
    ASSERT_TRUE(WaitForLog(refused, 1, 15s)) << Log();
    EXPECT_TRUE(dialog().empty());
    Click(kButtonX, ButtonY(0));
    ASSERT_TRUE(WaitFor([&] { return !dialog().empty(); }, 15s)) << Log();
    ASSERT_TRUE(closeDialog()) << Log();
    ASSERT_TRUE(WaitForLog(refused, 2, 15s)) << Log();
    EXPECT_EQ(CountOf(Log(), "print dialog for "), 1) << Log();

    // The program's own print command is not the page's.
    Xdotool("key ctrl+p");
    ASSERT_TRUE(WaitFor([&] { return !dialog().empty(); }, 15s)) << Log();
    ASSERT_TRUE(closeDialog()) << Log();
    EXPECT_EQ(CountOf(Log(), refused), 2) << Log();
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientWebTest, OneClickOpensAtMostOneTab)
{
    UseHome("/advertisement.html");
    m_server.AddFile("advertisement.html", ButtonPage({"for (var i = 0; i < 10; ++i) window.open('shop.html');"}));
    auto client = StartAndLoad();
    Click(kButtonX, ButtonY(0));
    ASSERT_TRUE(WaitForLog(ChromeLog::TabOpened(3000, 1, Advertisement()), 1, 15s)) << Log();
    EXPECT_TRUE(WaitForLog(UiLog::NewWindowRefused(), 9, 15s)) << Log();
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(1, Advertisement()))) << Log();
    EXPECT_EQ(Log().find(ChromeLog::OpenedAt(2)), std::string::npos) << Log();

    // The next click, in the new tab, may open the next one.
    Click(kButtonX, ButtonY(0));
    EXPECT_TRUE(WaitForLog(ChromeLog::TabOpened(2999, 2, Advertisement()), 1, 15s)) << Log();
    EXPECT_TRUE(WaitForLog(UiLog::NewWindowRefused(), 18, 15s)) << Log();
    EXPECT_EQ(Log().find(ChromeLog::OpenedAt(3)), std::string::npos) << Log();
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientWebTest, OnlyWebAddressesGoToTheDesktopsBrowserOncePerClick)
{
    UseStandInBrowser();
    m_folder.Write("note.txt", "a local file\n");
    std::string out = m_server.Url("/shop.html?out");
    // Each refused address, and the web address three times in one click.
    const std::vector<std::string> refused = {"file://" + m_folder.PathOf("note.txt"), "ftp://127.0.0.1:1/x",
                                              "mailto:shop@example.com"};
    std::vector<std::string> scripts = {"for (var i = 0; i < 3; ++i) window.open('" + out + "');"};
    for (const std::string& address : refused)
        scripts.push_back("window.open('" + address + "');");
    UseHome("/links.html");
    m_server.AddFile("links.html", ButtonPage(scripts, "<a href=\"advertisement.html\" style=\"position: absolute; "
                                                       "display: block; left: 20px; top: 500px; width: 300px; "
                                                       "height: 40px\">ad</a>"));
    auto client = StartAndLoad();

    Click(kButtonX, ButtonY(0));
    ASSERT_TRUE(WaitFor([&] { return !Launched().empty(); }, 15s)) << Log();
    for (size_t i = 0; i < refused.size(); ++i) {
        Click(kButtonX, ButtonY(static_cast<int>(i) + 1));
        EXPECT_TRUE(WaitForLog(UiLog::NewWindowRefused(refused[i]), 1, 15s)) << Log();
    }
    // A click later, the browser gets the web address once more, and nothing else came
    // before it.
    Click(kButtonX, ButtonY(0));
    ASSERT_TRUE(WaitFor([&] { return CountOf(Launched(), "\n") >= 2; }, 15s)) << Log();
    EXPECT_EQ(Launched(), out + "\n" + out + "\n");
    EXPECT_EQ(Log().find(ChromeLog::OpenedAt(1)), std::string::npos) << Log();

    // The advertisement page's new-window link opens a tab and no browser.
    Click(kButtonX, 97 + 520);
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Advertisement()))) << Log();
    Click(150, 97 + 422);
    EXPECT_TRUE(WaitForLog(ChromeLog::PageLoaded(1, Advertisement()))) << Log();
    EXPECT_EQ(Launched(), out + "\n" + out + "\n");
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientWebTest, DownloadsAreRefused)
{
    m_extraEnv.push_back("HOME=" + m_folder.PathOf("home"));
    fs::create_directories(m_folder.PathOf("home"));
    m_server.AddFile("evil.sh", "#!/bin/sh\necho evil\n");
    UseHome("/download.html");
    m_server.AddFile("download.html", ButtonPage({"location.href = 'evil.sh';",
                                                  "var a = document.createElement('a'); a.href = 'evil.sh'; "
                                                  "a.download = 'evil.sh'; document.body.appendChild(a); a.click();"},
                                                 "<script>window.onload = function () { setTimeout(function () "
                                                 "{ location.href = 'evil.sh'; }, 0); };</script>"));
    auto client = StartAndLoad();
    // Without a click, with one, and from a link that asks to be saved.
    ASSERT_TRUE(WaitForLog("download refused: " + m_server.Url("/evil.sh"), 1, 15s)) << Log();
    Click(kButtonX, ButtonY(0));
    ASSERT_TRUE(WaitForLog("download refused: " + m_server.Url("/evil.sh"), 2, 15s)) << Log();
    Click(kButtonX, ButtonY(1)); // a link that asks to be saved
    ASSERT_TRUE(WaitForLog("download refused: " + m_server.Url("/evil.sh"), 3, 15s)) << Log();
    EXPECT_GE(m_server.RequestCount("/evil.sh"), 1);
    for (const auto& entry : fs::recursive_directory_iterator(m_folder.PathOf("home")))
        EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientWebTest, ClosedTabsGiveTheirThreadsAndDescriptorsBack)
{
    UseHome("/advertisement.html");
    auto client = StartAndLoad();
    std::string proc = "/proc/" + std::to_string(client->Pid());
    auto openAndClose = [&](int round) {
        Click(150, 97 + 422); // the advertisement page's new-window link
        if (!WaitForLog(ChromeLog::PageLoaded(1), round))
            return false;
        Click(161 + 92, 30 + 9); // the second tab's "x"
        return WaitForLog(ChromeLog::ClosedCurrent(0), round);
    };
    // Rounds first until what the program sets up once is there (the engine's memory monitor
    // opens its files within seconds, the updater is tried after three); then enough rounds
    // for a small loss per tab to show (a thread in about eight rounds did).
    constexpr int kWarmUp = 10, kRounds = 60;
    for (int round = 1; round <= kWarmUp; ++round)
        ASSERT_TRUE(openAndClose(round)) << Log();
    ASSERT_TRUE(WaitForLog(ClientLog::kNotStarted)) << Log();
    // The memory monitor may start later than the rounds take: its files (memory figures
    // of the system and the control group) are waited for, where the engine has it.
    WaitFor([&] { return Capture("ls -l " + proc + "/fd").find("/proc/meminfo") != std::string::npos; }, 30s);
    size_t threads = CountIn(proc + "/task"), descriptors = CountIn(proc + "/fd");
    for (int round = kWarmUp + 1; round <= kWarmUp + kRounds; ++round)
        ASSERT_TRUE(openAndClose(round)) << Log();
    // The last closed tab's page may still be going away: wait for the counts to settle.
    auto settled = [&] {
        return CountIn(proc + "/task") <= threads + 2 && CountIn(proc + "/fd") <= descriptors + 3;
    };
    WaitFor(settled, 20s);
    EXPECT_LE(CountIn(proc + "/task"), threads + 2);
    EXPECT_LE(CountIn(proc + "/fd"), descriptors + 3);
    EXPECT_TRUE(client->Running());
}

} // namespace
