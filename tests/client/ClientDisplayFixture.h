// The real client from a program folder of its own, on the test display under a window
// manager (openbox, started here when the display has none), against the local HTTP server
// serving the demo site, driven with xdotool as a user would and checked by its diagnostic
// lines, the server's request log and screenshots: what the client's display tests share.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/chrome/ChromeLog.h"
#include "platform/ui/CImage.h"
#include "platform/ui/CRect.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/HttpTestServer.h"
#include "tests/fixtures/TempFolder.h"

namespace ClientDisplay {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a command line through the shell and gives its output (bounded by the command).
inline std::string Capture(const std::string& command)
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

// A program the test starts in folder ("": the test's), its output and errors added to the
// file log; env: "NAME=value" settings for it alone.
inline std::unique_ptr<ChildProcess> StartLogged(const std::vector<std::string>& args, const std::string& folder,
                                                 const std::string& log, const std::vector<std::string>& env = {})
{
    return std::make_unique<ChildProcess>(
        args, ChildProcess::Setup{.folder = folder, .env = env, .output = log, .errors = log, .append = true});
}

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The ids of the visible windows that xdotool finds with these search options ("--name
// '^VU_Zezavaz$'", "--class trayer"), one per line.
inline std::string VisibleWindowIds(const std::string& options)
{
    return Capture("xdotool search --onlyvisible " + options + " 2>/dev/null");
}

inline void Xdotool(const std::string& arguments)
{
    Capture("xdotool " + arguments + " 2>/dev/null");
}

// Where window id is on the screen.
inline CRect WindowRect(const std::string& id)
{
    int x = 0, y = 0, w = 0, h = 0;
    std::string shell = Capture("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
    std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &w, &h);
    return CRect(x, y, x + w, y + h);
}

// What the window manager is asked to offer for window id: true when the window asks for
// no frame of the window manager's (so no minimise, maximise or close button) and allows
// moving alone. Window managers that keep functions of their own (openbox keeps minimising
// and closing in its window menu) still list them in _NET_WM_ALLOWED_ACTIONS.
inline bool AsksOnlyToBeMoved(const std::string& id)
{
    std::string hints = Capture("xprop -id " + id + " _MOTIF_WM_HINTS _NET_FRAME_EXTENTS 2>/dev/null");
    // Flags: functions and decorations given; functions: move (4) alone; decorations: none.
    return hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x4, 0x0,") != std::string::npos &&
           hints.find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0") != std::string::npos;
}

struct Pixel
{
    int r, g, b;
};

// The width of the screen, which the maximised window covers.
inline int ScreenWidth()
{
    std::istringstream geometry(Capture("xdotool getdisplaygeometry 2>/dev/null"));
    int width = 0;
    geometry >> width;
    return width;
}

inline bool WindowManagerRuns()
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
            m_openbox = StartLogged({"openbox"}, "", m_log.PathOf("openbox.log"));
            m_bRuns = WaitFor([this] { return WindowManagerRuns() || !m_openbox->Running(); }, 10s) &&
                      WindowManagerRuns();
            if (!m_bRuns)
                std::this_thread::sleep_for(200ms);
        }
    }
    ~WindowManager()
    {
        if (m_openbox)
            m_openbox->Terminate(5s);
    }

    TempFolder m_log;
    std::unique_ptr<ChildProcess> m_openbox;
    bool m_bRuns = false;
};

class ClientProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display (scripts/test.sh uses xvfb-run)";
        ASSERT_TRUE(WindowManager::Ensure()) << "no window manager on the display: " << WindowManager::Output();
        for (const char* page : {"shop.html", "advertisement.html", "scan.html"})
            m_server.AddFile(page, ReadFile(std::string(QOR_FIXTURES_DIR) + "/site/" + page));

        m_program = m_folder.PathOf("program");
        fs::create_directories(m_program + "/res");
        for (const char* file : {"QorWebClient", "libVelKeyHook.so"})
            fs::copy_file(std::string(QOR_PROGRAM_DIR) + "/" + file, m_program + "/" + file);
        for (const char* skin : {"Skin.png", "tabitem.png", "Logo.png"})
            fs::copy_file(std::string(QOR_PROGRAM_DIR) + "/res/" + skin, m_program + "/res/" + skin);
        WriteSettings();
        fs::create_directories(m_folder.PathOf("runtime"));
        fs::permissions(m_folder.PathOf("runtime"), fs::perms::owner_all);
    }

    // The program folder's config.ini from the members below; SetUp writes it, a test that
    // changes them writes it again.
    void WriteSettings()
    {
        m_folder.Write("program/config.ini", "[info]\r\nmainWebAddress=" + Home() + "\r\ntitle=测试终端\r\n" +
                                                 "advertisementWebAddress=" + Advertisement() + "\r\n" +
                                                 m_strExtraSettings);
    }

    std::string Shop() const { return m_server.Url("/shop.html"); }
    // The first tab's page: the shop unless a test program chose another.
    std::string Home() const { return m_server.Url(m_strHomePath); }
    std::string Advertisement() const { return m_server.Url("/advertisement.html"); }
    std::string LogPath() const { return m_folder.PathOf("client.log"); }
    std::string Log() const { return ReadFile(LogPath()); }

    std::unique_ptr<ChildProcess> StartClient()
    {
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + m_folder.PathOf("runtime"),
                                     "XDG_CONFIG_HOME=" + m_folder.PathOf("config"),
                                     "XDG_CONFIG_DIRS=" + m_folder.PathOf("xdg"),
                                     "G_MESSAGES_DEBUG=" + m_strDebugDomains, "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                                     "NO_AT_BRIDGE=1", "ASAN_OPTIONS=detect_leaks=0"};
        env.insert(env.end(), m_extraEnv.begin(), m_extraEnv.end());
        return StartLogged({m_program + "/QorWebClient"}, m_program, LogPath(), env);
    }

    // Waits until the log holds the line part count times.
    bool WaitForLog(const std::string& part, int count = 1, std::chrono::milliseconds limit = 30s)
    {
        return WaitFor([&] { return CountOf(Log(), part) >= count; }, limit);
    }

    // Starts the client and waits for its first page and its window on the screen.
    std::unique_ptr<ChildProcess> StartAndLoad()
    {
        auto client = StartClient();
        EXPECT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Home()))) << Log();
        EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
        EXPECT_TRUE(WaitSettled());
        return client;
    }

    // Waits until the client's window on the screen is maximised: the window manager says so
    // and has given it the screen's width. For a window that has just come on the screen or
    // back; false after limit. What it draws, tests that look wait for themselves.
    static bool WaitSettled(std::chrono::milliseconds limit = 10s)
    {
        return WaitFor([] {
            std::string ids = VisibleWindowIds("--name '^VU_Zezavaz$'");
            std::string id = ids.substr(0, ids.find('\n'));
            std::string state = Capture("xprop -id " + id + " _NET_WM_STATE 2>/dev/null");
            return !id.empty() && state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
                   state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos &&
                   WindowRect(id).Width() == ScreenWidth();
        }, limit);
    }

    // The client's main windows on the screen (by caption: its notification icon, menus and
    // dialogs are windows of the program too).
    static int VisibleWindows()
    {
        std::string ids = VisibleWindowIds("--name '^VU_Zezavaz$'");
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
    std::string m_strHomePath = "/shop.html";
    std::string m_strExtraSettings; // more lines of section "info"
    std::string m_strDebugDomains = "QorWebClient"; // whose diagnostics go to the log
    std::vector<std::string> m_extraEnv;              // more NAME=value for the client, over the usual ones
};

} // namespace ClientDisplay
