// The whole update cycle with the real client and the real updater in one program folder,
// against the local HTTP server that serves both the site and the release, on the test
// display under openbox; the user's answers are keys typed with xdotool.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "client/app/ClientLog.h"
#include "common/UpdateMessages.h"
#include "platform/ui/UiLog.h"
#include "platform/ui/WindowFunctions.h"
#include "tests/client/ClientDisplayFixture.h"
#include "tests/updater/engine/EngineFixture.h"
#include "updater/app/UpdaterLog.h"

using namespace ClientDisplay;

namespace {

constexpr const char* kStarted = "updater started";
constexpr const char* kUpToDateBox = "'^TolvoWeb客户端$'";
constexpr const char* kQuestion = "'^Dialog$'";
// What any program may send the client to have it start the updater.
constexpr UINT kStartUpdate = WM_USER + 6;
// The title bar's "更新" button, from the screen's right edge.
constexpr int kUpdateFromRight = 1 + 105 - 12;

class ClientUpdateTest : public ClientProgramTest
{
protected:
    void SetUp() override
    {
        m_strExtraSettings = "updateWebAddress=" + m_server.Url("") + "\r\n";
        m_strDebugDomains = "QorWebClient QorUpdate";
        ClientProgramTest::SetUp();
        for (const char* file : {"QorUpdate", "packs.ini"})
            fs::copy_file(std::string(QOR_PROGRAM_DIR) + "/" + file, m_program + "/" + file);
        // This process finds the client's window like any other program of the user.
        setenv("XDG_RUNTIME_DIR", m_folder.PathOf("runtime").c_str(), 1);
    }

    void TearDown() override
    {
        // The clients and updaters the programs started themselves.
        Capture("pkill -KILL -f '^" + m_program + "/Qor' 2>/dev/null");
    }

    // Serves a release whose files wait in "ZQ_Temp" until the user agrees, and its list
    // (which names them with "\\").
    void ServeHeldBack(const std::map<std::string, std::string>& files)
    {
        std::vector<CFileDesc> records;
        for (const auto& [path, content] : files) {
            m_server.AddFile(path, content);
            std::string name = path;
            std::replace(name.begin(), name.end(), '/', '\\');
            records.push_back(Record(name, "v2-" + std::to_string(content.size()),
                                     static_cast<int32_t>(content.size()), "ZQ_Temp\\" + name));
        }
        m_server.AddFile("filelist_000.txt", ListBytes(records));
    }

    // A release with nothing new: the local list equals the served one.
    void ServeNothingNew()
    {
        std::string list = ListBytes({Record("a.txt", "v1", 1, "a.txt")});
        m_server.AddFile("filelist_000.txt", list);
        m_folder.Write("program/direvadir.list", list);
        m_folder.Write("program/a.txt", "a");
    }

    static int Count(const std::string& name) { return CountOf(VisibleWindowIds("--name " + name), "\n"); }
    // The box of that caption asks the window manager for no frame and no function but moving.
    static bool OnlyMovable(const std::string& name)
    {
        std::string ids = VisibleWindowIds("--name " + name);
        return !ids.empty() && AsksOnlyToBeMoved(ids.substr(0, ids.find('\n')));
    }
    // Types a key into the window as the user would: activated first.
    static void Answer(const std::string& name, const std::string& key)
    {
        std::string ids = VisibleWindowIds("--name " + name);
        Xdotool("windowactivate --sync " + ids.substr(0, ids.find('\n')) + " key " + key);
    }
    void ClickUpdate() { Click(ScreenWidth() - kUpdateFromRight, 10); }
    // Another program's request to start the updater, sent twice (the client answers 0). The
    // second is answered in a later turn of the window thread than a click made before the
    // first, so whatever that click started is in the log by then.
    static void RequestUpdateTwice()
    {
        HWND frame = FindWindowA(UpdateMessages::kClientWindowClass, nullptr);
        ASSERT_NE(frame, nullptr);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(SendMessageA(frame, kStartUpdate, 0, 0), 0);
    }
    std::string Program(const std::string& relative) const { return ReadFile(m_program + "/" + relative); }
};

TEST_F(ClientUpdateTest, NothingNewShowsOneBoxAndTheButtonWaitsUntilItIsClosed)
{
    ServeNothingNew();
    auto started = std::chrono::steady_clock::now();
    auto client = StartAndLoad();
    ASSERT_TRUE(WaitFor([&] { return Count(kUpToDateBox) >= 1; }, 30s)) << Log();
    EXPECT_EQ(CountOf(Log(), UiLog::MessageBoxShown("TolvoWeb客户端", "您使用的已经是最新版本") + "\n"), 1) << Log();
    EXPECT_TRUE(WaitFor([&] { return OnlyMovable(kUpToDateBox); }, 10s));
    // Timer 100: about three seconds after start-up.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2900ms);
    EXPECT_EQ(CountOf(Log(), kStarted), 1);

    // The cycle runs until the box is closed: the box keeps the button from the user, and
    // another program's request starts nothing.
    ClickUpdate();
    RequestUpdateTwice();
    EXPECT_EQ(Count(kUpToDateBox), 1);
    EXPECT_EQ(CountOf(Log(), kStarted), 1);

    Answer(kUpToDateBox, "Return");
    ASSERT_TRUE(WaitFor([&] { return Count(kUpToDateBox) == 0; }, 10s));
    // Closed: the button starts the next cycle; the timer did not fire again meanwhile.
    ClickUpdate();
    EXPECT_TRUE(WaitFor([&] { return Count(kUpToDateBox) == 1; }, 30s)) << Log();
    EXPECT_EQ(CountOf(Log(), kStarted), 2);
    EXPECT_TRUE(client->Running());
}

TEST_F(ClientUpdateTest, AfterAFailedCycleTheButtonAndOtherProgramsStartTheNext)
{
    // No list on the server: each cycle fails and ends the updater.
    auto client = StartAndLoad();
    ASSERT_TRUE(WaitForLog(ClientLog::UpdaterMessage(4))) << Log();
    EXPECT_EQ(Count(kUpToDateBox), 0);

    HWND frame = FindWindowA(UpdateMessages::kClientWindowClass, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(SendMessageA(frame, kStartUpdate, 0, 0), 0);
    ASSERT_TRUE(WaitForLog(ClientLog::UpdaterMessage(4), 2)) << Log();
    EXPECT_EQ(CountOf(Log(), kStarted), 2);

    ClickUpdate();
    EXPECT_TRUE(WaitForLog(ClientLog::UpdaterMessage(4), 3)) << Log();
    EXPECT_EQ(CountOf(Log(), kStarted), 3);
}

TEST_F(ClientUpdateTest, EnterInstallsTheUpdateAndTheClientComesBackOnTheNewFiles)
{
    // The new release changes the settings: its client opens another home page.
    std::string settings = "[info]\r\nmainWebAddress=" + Advertisement() + "\r\nupdateWebAddress=" +
                           m_server.Url("") + "\r\n";
    ServeHeldBack({{"config.ini", settings}, {"res/notes.txt", "release 2"}});
    auto client = StartAndLoad();
    ASSERT_TRUE(WaitFor([&] { return Count(kQuestion) == 1; }, 30s)) << Log();
    // Held back until the user agrees.
    EXPECT_EQ(Program("res/notes.txt"), "");

    Answer(kQuestion, "Return");
    EXPECT_TRUE(client->Wait(20s)) << Log();
    EXPECT_EQ(client->ExitCode(), 0);
    // A new client on the new files: it opens the new home page.
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Advertisement()), 1, 60s)) << Log();
    EXPECT_EQ(Program("res/notes.txt"), "release 2");
    EXPECT_EQ(Program("config.ini"), settings);
    EXPECT_FALSE(fs::exists(m_program + "/ZQ_Temp"));
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
    // Its first page confirmed that the release runs: the backup of the old one is gone.
    EXPECT_TRUE(WaitForLog(UpdaterLog::kConfirmed)) << Log();
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(m_program + "/ZQ_Backup") && !fs::exists(m_program + "/ZQ_Journal"); },
                        10s));
}

TEST_F(ClientUpdateTest, AReleaseWhoseClientEndsAtOnceIsRolledBackAndTheOldClientComesBack)
{
    const std::string oldClient = Program("QorWebClient"), oldSettings = Program("config.ini");
    ServeHeldBack({{"QorWebClient", "#!/bin/sh\nexit 1\n"}, {"config.ini", "[info]\r\n"}});
    auto client = StartAndLoad();
    ASSERT_TRUE(WaitFor([&] { return Count(kQuestion) == 1; }, 30s)) << Log();
    Answer(kQuestion, "Return");
    EXPECT_TRUE(client->Wait(20s)) << Log();

    // The old client on the old files, its home page loaded again.
    ASSERT_TRUE(WaitForLog(ChromeLog::PageLoaded(0, Home()), 2, 60s)) << Log();
    EXPECT_TRUE(WaitForLog(std::string(UpdaterLog::kRollback) + "the new client ended before it confirmed that it runs (exit status 1)")) << Log();
    EXPECT_TRUE(Program("QorWebClient") == oldClient) << "the old client is not back";
    EXPECT_EQ(Program("config.ini"), oldSettings);
    EXPECT_FALSE(fs::exists(m_program + "/ZQ_Backup"));
    EXPECT_FALSE(fs::exists(m_program + "/ZQ_Temp"));
    EXPECT_TRUE(fs::exists(m_program + "/direvadir.list.refused"));
    // Its own updater finds nothing to install: the refused release is not offered again.
    EXPECT_TRUE(WaitFor([&] { return Count(kUpToDateBox) == 1; }, 30s)) << Log();
    EXPECT_EQ(Count(kQuestion), 0);
}

TEST_F(ClientUpdateTest, AClientKilledWhileAskingIsAskedAgainAtItsNextStart)
{
    ServeHeldBack({{"res/notes.txt", "release 2"}});
    auto client = StartAndLoad();
    ASSERT_TRUE(WaitFor([&] { return Count(kQuestion) == 1; }, 30s)) << Log();
    client.reset(); // killed
    // The updater ends the cycle as a declined update instead of waiting for good.
    ASSERT_TRUE(WaitFor([&] { return Capture("pgrep -f '^" + m_program + "/QorUpdate'").empty(); }, 20s)) << Log();
    EXPECT_FALSE(fs::exists(m_program + "/ZQ_Temp"));

    auto again = StartAndLoad();
    ASSERT_TRUE(WaitFor([&] { return Count(kQuestion) == 1; }, 30s)) << Log();
    Answer(kQuestion, "Return");
    EXPECT_TRUE(WaitFor([&] { return Program("res/notes.txt") == "release 2"; }, 30s)) << Log();
}

TEST_F(ClientUpdateTest, AnUpdateAcceptedBeforeItsUpdaterWasKilledIsInstalledAtTheNextStart)
{
    std::string settings = "[info]\r\nmainWebAddress=" + Advertisement() + "\r\nupdateWebAddress=" +
                           m_server.Url("") + "\r\n";
    ServeHeldBack({{"config.ini", settings}, {"res/notes.txt", "release 2"}});
    auto client = StartAndLoad();
    ASSERT_TRUE(WaitFor([&] { return Count(kQuestion) == 1; }, 30s)) << Log();
    Answer(kQuestion, "Return");
    // Killed in the short wait after the answer: the client has been told to quit.
    ASSERT_TRUE(WaitForLog(ClientLog::UpdaterMessage(2))) << Log();
    Capture("pkill -KILL -f '^" + m_program + "/QorUpdate'");
    EXPECT_TRUE(client->Wait(20s)) << Log();
    ASSERT_EQ(Program("res/notes.txt"), "") << "killed too late: the files were installed already";

    // Started again, as at login: the update is installed without a second question, and
    // the client comes back on the new files.
    auto again = StartClient();
    const std::string newHome = ChromeLog::PageLoaded(0, Advertisement());
    ASSERT_TRUE(WaitFor([&] { return CountOf(Log(), newHome) >= 1 || Count(kQuestion) >= 1; }, 60s)) << Log();
    EXPECT_EQ(Count(kQuestion), 0) << "asked again";
    EXPECT_EQ(Program("res/notes.txt"), "release 2");
    EXPECT_EQ(Program("config.ini"), settings);
    EXPECT_FALSE(fs::exists(m_program + "/ZQ_Temp"));
    EXPECT_FALSE(fs::exists(m_program + "/ZQ_Journal"));
    EXPECT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
    // The new client's own updater runs: nothing the last one held is left on the folder.
    EXPECT_TRUE(WaitFor([&] { return Count(kUpToDateBox) == 1; }, 30s)) << Log();
}

TEST_F(ClientUpdateTest, TheQuestionBringsAHiddenClientBackAndEscapeDeclines)
{
    ServeHeldBack({{"res/notes.txt", "release 2"}});
    // Slow enough that the client is hidden before the question comes.
    HttpTestServer::Fault slow;
    slow.headersDelay = 6;
    m_server.SetFault("/res/notes.txt", slow);
    std::string before = Program("config.ini");
    auto client = StartAndLoad();
    Click(ScreenWidth() - 20, 6); // "X": to the notification area
    ASSERT_TRUE(WaitFor([] { return VisibleWindows() == 0; }, 10s));
    ASSERT_TRUE(WaitFor([&] { return Count(kQuestion) == 1; }, 30s)) << Log();

    // Back, maximised and above the others (the desktop may map it a moment after the
    // question under load).
    ASSERT_TRUE(WaitFor([] { return VisibleWindows() == 1; }, 10s));
    std::string frame, state;
    EXPECT_TRUE(WaitFor(
        [&] {
            frame = VisibleWindowIds("--name '^VU_Zezavaz$'");
            state = Capture("xprop -id " + frame.substr(0, frame.find('\n')) + " _NET_WM_STATE 2>&1");
            return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
                   state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
        },
        10s))
        << frame << state;
    EXPECT_TRUE(WaitFor([&] { return OnlyMovable(kQuestion); }, 10s));

    Answer(kQuestion, "Escape");
    ASSERT_TRUE(WaitFor([&] { return Count(kQuestion) == 0; }, 10s));
    ASSERT_TRUE(WaitFor([&] { return Capture("pgrep -f '^" + m_program + "/QorUpdate'").empty(); }, 20s));
    EXPECT_TRUE(client->Running());
    EXPECT_FALSE(fs::exists(m_program + "/res/notes.txt"));
    EXPECT_FALSE(fs::exists(m_program + "/ZQ_Temp"));
    EXPECT_FALSE(fs::exists(m_program + "/direvadir.list"));
    EXPECT_EQ(Program("config.ini"), before);

    // Declined: the cycle stays open for the rest of the run.
    ClickUpdate();
    RequestUpdateTwice();
    EXPECT_EQ(CountOf(Log(), kStarted), 1);
}

} // namespace
