// The real client from a program folder of its own, on the test display under a window
// manager (openbox, started here when the display has none), against the local HTTP server
// serving the demo site, driven with xdotool as a user would and checked by its diagnostic
// lines, the server's request log and screenshots.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/CImage.h"
#include "platform/ui/CRect.h"
#include "platform/ui/WindowFunctions.h"
#include "tests/fixtures/HttpTestServer.h"
#include "tests/fixtures/TempFolder.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs a command line through the shell and gives its output (bounded by the command).
std::string Capture(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, pipe))
            output.append(buf, n);
        pclose(pipe);
    }
    return output;
}

// A process the test started, its output into a file; killed and reaped when it goes.
class Process
{
public:
    Process(const std::vector<std::string>& args, const std::string& folder, const std::string& log,
            const std::vector<std::string>& env = {})
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> envStrings(env);
        for (char** e = environ; *e; ++e)
            envStrings.emplace_back(*e);
        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : envStrings) // the first of a name wins: ours come first
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process()
    {
        if (m_pid > 0 && !m_bEnded) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return m_pid; }
    // Waits up to limit for the process to end; true when it has.
    bool WaitEnd(std::chrono::milliseconds limit)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && !m_bEnded) {
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_bEnded = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= end)
                break;
            std::this_thread::sleep_for(20ms);
        }
        return m_bEnded;
    }
    bool Running() { return m_pid > 0 && !WaitEnd(0ms); }
    int ExitCode() const { return m_bEnded && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }

private:
    pid_t m_pid = -1;
    bool m_bEnded = false;
    int m_status = 0;
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

void Xdotool(const std::string& arguments)
{
    Capture("xdotool " + arguments + " 2>/dev/null");
}

struct Pixel
{
    int r, g, b;
};

// Inside the back button's circle, off its arrow.
constexpr int kBackX = 22, kBackY = 70;

// The width of the screen, which the maximised window covers.
int ScreenWidth()
{
    std::istringstream geometry(Capture("xdotool getdisplaygeometry 2>/dev/null"));
    int width = 0;
    geometry >> width;
    return width;
}

bool WindowManagerRuns()
{
    return Capture("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
}

// Maximising, minimising and keeping above need a window manager: openbox, started once for
// the test program when the display has none, and ended with it.
class WindowManager
{
public:
    static bool Ensure()
    {
        return Instance().m_bRuns;
    }
    // What openbox said, when it was started here.
    static std::string Output() { return ReadFile(Instance().m_log.PathOf("openbox.log")); }

private:
    static WindowManager& Instance()
    {
        static WindowManager manager;
        return manager;
    }

    WindowManager()
    {
        m_bRuns = WindowManagerRuns();
        // A display that has just started may turn a connection away for a moment: openbox
        // then ends at once and is started again.
        auto end = std::chrono::steady_clock::now() + 30s;
        while (!m_bRuns && std::chrono::steady_clock::now() < end) {
            m_openbox = std::make_unique<Process>(std::vector<std::string>{"openbox"}, "", m_log.PathOf("openbox.log"));
            m_bRuns = WaitFor([this] { return WindowManagerRuns() || !m_openbox->Running(); }, 10s) &&
                      WindowManagerRuns();
            if (!m_bRuns)
                std::this_thread::sleep_for(200ms);
        }
    }
    ~WindowManager()
    {
        if (m_openbox && m_openbox->Running()) {
            ::kill(m_openbox->Pid(), SIGTERM);
            m_openbox->WaitEnd(5s);
        }
    }

    TempFolder m_log;
    std::unique_ptr<Process> m_openbox;
    bool m_bRuns = false;
};

class ClientProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display (scripts/test.sh uses xvfb-run)";
        ASSERT_TRUE(WindowManager::Ensure()) << "no window manager on the display: " << WindowManager::Output();
        for (const char* page : {"shop.html", "advertisement.html"})
            m_server.AddFile(page, ReadFile(std::string(QOR_FIXTURES_DIR) + "/site/" + page));

        m_program = m_folder.PathOf("program");
        fs::create_directories(m_program + "/res");
        fs::copy_file(std::string(QOR_PROGRAM_DIR) + "/QorWebClient", m_program + "/QorWebClient");
        for (const char* skin : {"Skin.png", "tabitem.png", "Logo.png"})
            fs::copy_file(std::string(QOR_PROGRAM_DIR) + "/res/" + skin, m_program + "/res/" + skin);
        m_folder.Write("program/config.ini", "[info]\r\nmainWebAddress=" + Shop() + "\r\ntitle=测试终端\r\n" +
                                                 "advertisementWebAddress=" + Advertisement() + "\r\n");
        fs::create_directories(m_folder.PathOf("runtime"));
        fs::permissions(m_folder.PathOf("runtime"), fs::perms::owner_all);
    }

    std::string Shop() const { return m_server.Url("/shop.html"); }
    std::string Advertisement() const { return m_server.Url("/advertisement.html"); }
    std::string LogPath() const { return m_folder.PathOf("client.log"); }
    std::string Log() const { return ReadFile(LogPath()); }

    std::unique_ptr<Process> StartClient()
    {
        return std::make_unique<Process>(
            std::vector<std::string>{m_program + "/QorWebClient"}, m_program, LogPath(),
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + m_folder.PathOf("runtime"),
                                     "XDG_CONFIG_HOME=" + m_folder.PathOf("config"),
                                     "G_MESSAGES_DEBUG=QorWebClient", "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                                     "NO_AT_BRIDGE=1", "ASAN_OPTIONS=detect_leaks=0"});
    }

    // Waits until the log holds the line part count times.
    bool WaitForLog(const std::string& part, int count = 1, std::chrono::milliseconds limit = 30s)
    {
        return WaitFor([&] { return CountOf(Log(), part) >= count; }, limit);
    }

    // Starts the client and waits for its first page and its window on the screen.
    std::unique_ptr<Process> StartAndLoad()
    {
        auto client = StartClient();
        EXPECT_TRUE(WaitForLog("page loaded in tab 0: " + Shop())) << Log();
        EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
        std::this_thread::sleep_for(500ms); // the maximised window settles and paints
        return client;
    }

    static int VisibleWindows()
    {
        std::string ids = Capture("xdotool search --onlyvisible --class QorWebClient 2>/dev/null");
        return CountOf(ids, "\n");
    }

    // The screen's pixel at x, y, from a screenshot.
    Pixel ScreenPixel(int x, int y)
    {
        std::string shot = m_folder.PathOf("shot.png");
        Capture("import -window root png24:" + shot + " 2>/dev/null");
        CImage image;
        if (!image.Load(shot))
            return {-1, -1, -1};
        const BYTE* p = image.GetPixelAddress(x, y);
        return p ? Pixel{p[2], p[1], p[0]} : Pixel{-1, -1, -1};
    }

    void Click(int x, int y)
    {
        Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }

    TempFolder m_folder;
    HttpTestServer m_server;
    std::string m_program;
};

TEST_F(ClientProgramTest, FirstTabLoadsTheHomePageFromTheServer)
{
    auto client = StartAndLoad();
    EXPECT_GE(m_server.RequestCount("/shop.html"), 1);
    EXPECT_NE(Log().find("homeurl"), std::string::npos);
    EXPECT_NE(Log().find("tab 3001 opened at 0: " + Shop()), std::string::npos);
    // The window shows the program's icon.
    std::string window = Capture("xdotool search --onlyvisible --class QorWebClient 2>/dev/null");
    EXPECT_NE(Capture("xprop -id " + window.substr(0, window.find('\n')) + " _NET_WM_ICON 2>/dev/null")
                  .find("_NET_WM_ICON(CARDINAL) ="),
              std::string::npos);
    // Timer 100 ticks once, three seconds after start-up, and is stopped.
    EXPECT_TRUE(WaitForLog("the updater is not started"));
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(CountOf(Log(), "the updater is not started"), 1);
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
    ASSERT_TRUE(second->WaitEnd(20s));
    EXPECT_EQ(second->ExitCode(), 0);
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
    EXPECT_TRUE(client->Running());
    EXPECT_EQ(CountOf(Log(), "homeurl"), 1);
}

TEST_F(ClientProgramTest, TwoStartsAtTheSameMomentLeaveOne)
{
    auto first = StartClient();
    auto second = StartClient();
    ASSERT_TRUE(WaitFor([&] { return !first->Running() || !second->Running(); }, 30s));
    std::this_thread::sleep_for(3s);
    EXPECT_NE(first->Running(), second->Running());
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 20s));
}

TEST_F(ClientProgramTest, NewWindowLinksOpenTabsOnlyOnTheAdvertisementPage)
{
    auto client = StartAndLoad();
    // The shop page's new-window link: no tab (the page's window is left to the desktop).
    Click(150, 97 + 422);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Log().find("tab 3000 opened"), std::string::npos);

    // To the advertisement page in the same tab, then its new-window link: a tab on it.
    Click(150, 97 + 352);
    ASSERT_TRUE(WaitForLog("page loaded in tab 0: " + Advertisement())) << Log();
    Click(150, 97 + 422);
    EXPECT_TRUE(WaitForLog("tab 3000 opened at 1: " + Advertisement())) << Log();
    EXPECT_TRUE(WaitForLog("page loaded in tab 1: " + Advertisement())) << Log();

    // Home loads the home address freshly into the current tab, not into a new one.
    int before = m_server.RequestCount("/shop.html");
    Click(100, 79);
    EXPECT_TRUE(WaitForLog("page loaded in tab 1: " + Shop())) << Log();
    EXPECT_GT(m_server.RequestCount("/shop.html"), before);
    EXPECT_EQ(Log().find("tab 2999 opened"), std::string::npos);

    // The second tab's "x" closes it (the program runs on, under the address checker too);
    // the home tab's "x" closes nothing.
    CRect second = CRect(161, 30, 263, 60);
    Click(second.left + 92, second.top + 9);
    EXPECT_TRUE(WaitForLog("tab 3000 closed; current 0")) << Log();
    Click(57 + 92, 30 + 9);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(CountOf(Log(), "closed;"), 1);
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientProgramTest, HomeTakesThePlaceOfThePageInTheHistory)
{
    auto client = StartAndLoad();
    Click(150, 97 + 352); // to the advertisement page: the history holds shop, advertisement
    ASSERT_TRUE(WaitForLog("page loaded in tab 0: " + Advertisement())) << Log();
    Click(100, 79); // home: the shop page takes the advertisement's place
    ASSERT_TRUE(WaitForLog("page loaded in tab 0: " + Shop(), 2)) << Log();
    Click(22, 79); // back: to the first shop page, not to the advertisement
    EXPECT_TRUE(WaitForLog("page loaded in tab 0: " + Shop(), 3)) << Log();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(CountOf(Log(), "page loaded in tab 0: " + Advertisement()), 1) << Log();
}

TEST_F(ClientProgramTest, ButtonsShowHoverAndPushedCells)
{
    auto client = StartAndLoad();
    Xdotool("mousemove 500 400");
    std::this_thread::sleep_for(300ms);
    Pixel normal = ScreenPixel(kBackX, kBackY);
    Xdotool("mousemove " + std::to_string(kBackX) + " " + std::to_string(kBackY + 1) + " mousemove " +
            std::to_string(kBackX + 1) + " " + std::to_string(kBackY + 1));
    std::this_thread::sleep_for(500ms);
    Pixel hover = ScreenPixel(kBackX, kBackY);
    Xdotool("mousedown 1");
    std::this_thread::sleep_for(500ms);
    Pixel pushed = ScreenPixel(kBackX, kBackY);
    Xdotool("mouseup 1");
    // The normal cell is clear over the light fill, the hover cell a white disc, the pushed
    // cell a blue one.
    EXPECT_GT(hover.r, normal.r + 8) << normal.r << " " << hover.r;
    EXPECT_LT(pushed.r, normal.r - 40) << pushed.r;
    EXPECT_GT(pushed.b, pushed.r + 30);

    // "X": red while the pointer rests on it, dark red while pushed; then the window hides
    // and the program keeps running.
    int xx = ScreenWidth() - 30, xy = 5;
    Xdotool("mousemove " + std::to_string(xx) + " " + std::to_string(xy) + " mousemove " + std::to_string(xx + 1) +
            " " + std::to_string(xy));
    std::this_thread::sleep_for(500ms);
    Pixel xHover = ScreenPixel(xx, xy);
    Xdotool("mousedown 1");
    std::this_thread::sleep_for(500ms);
    Pixel xPushed = ScreenPixel(xx, xy);
    Xdotool("mouseup 1");
    EXPECT_GT(xHover.r, 180);
    EXPECT_LT(xHover.g, 110);
    EXPECT_LT(xPushed.r, xHover.r - 25);
    EXPECT_LT(xPushed.g, 80);
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 0; }, 10s));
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
        return !Capture("xdotool search --onlyvisible --name '关于 VU_Zezavaz' 2>/dev/null").empty();
    };
    ASSERT_TRUE(WaitFor(aboutShown, 10s));
    std::string about = Capture("xdotool search --onlyvisible --name '关于 VU_Zezavaz' 2>/dev/null");
    Xdotool("windowactivate --sync " + about.substr(0, about.find('\n')) + " key Escape");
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
    EXPECT_TRUE(WaitForLog("web process ended")) << Log();
    EXPECT_TRUE(WaitForLog("page loaded in tab 0: " + Shop(), 2)) << Log();
    EXPECT_GT(m_server.RequestCount("/shop.html"), before);
    EXPECT_TRUE(client->Running());
}

} // namespace
