// The real updater program in a temporary program folder, against the local HTTP server and
// a stand-in client, under a display: the whole exchange from the check to the restart.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/UpdateMessages.h"
#include "platform/ui/WindowFunctions.h"
#include "platform/ui/WindowHandle.h"
#include "tests/fixtures/HttpTestServer.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TransferHelpers.h"
#include "tests/updater/engine/EngineFixture.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A program started by the test; killed and reaped when the object goes.
class Child
{
public:
    Child(const std::string& program, const std::string& folder)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (m_pid > 0 && !m_bDone) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits up to limit for the program to end; true when it did. Notes when.
    bool Wait(std::chrono::milliseconds limit)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && !m_bDone && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_bDone = true;
                m_endMs = NowMs();
                m_status = status;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return m_bDone;
    }
    long long EndMs() const { return m_endMs; }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    bool m_bDone = false;
    long long m_endMs = 0;
    int m_status = 0;
};

struct Event
{
    long long ms;
    std::string what;
    long long value;
};

class UpdaterProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        setenv("QOR_STANDIN_RECORD", runtime.PathOf("record.txt").c_str(), 1);
        setenv("QOR_STANDIN_LIFE_MS", "6000", 1);
        unsetenv("QOR_STANDIN_ANSWER");
        unsetenv("QOR_STANDIN_HOLD_MS");
        unsetenv("QOR_STANDIN_PUSH_MS");
        unsetenv("QOR_STANDIN_LINGER_MS");
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            asanOptions = asan;
        for (const char* file : {"QorUpdate", "packs.ini"})
            fs::copy_file(std::string(QOR_PROGRAM_DIR) + "/" + file, program.PathOf(file));
        fs::copy_file(QOR_STANDIN_CLIENT, program.PathOf("QorWebClient"));
        SetAddress(http.Url(""));
    }

    void TearDown() override
    {
        if (asanOptions)
            setenv("ASAN_OPTIONS", asanOptions->c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        // A client that the updater started again is ended here too.
        for (const Event& e : Events())
            if (e.what == "start" || e.what == "second")
                ::kill(static_cast<pid_t>(e.value), SIGKILL);
    }

    void SetAddress(const std::string& url)
    {
        program.Write("config.ini", "[info]\r\nupdateWebAddress=" + url + "\r\n");
    }

    // Serves files held back in "ZQ_Temp\" until the user agrees, with their list.
    std::vector<CFileDesc> Serve(const std::map<std::string, std::string>& files)
    {
        std::vector<CFileDesc> records;
        for (const auto& [name, content] : files) {
            std::string path = name;
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            http.AddFile(path, content);
            records.push_back(Record(name, "v2-" + std::to_string(content.size()), static_cast<int32_t>(content.size()),
                                     "ZQ_Temp\\" + name));
        }
        http.AddFile("filelist_000.txt", ListBytes(records));
        return records;
    }

    std::unique_ptr<Child> StartClient()
    {
        auto client = std::make_unique<Child>(program.PathOf("QorWebClient"), program.Path());
        // Ready once its window can be found: its record says it started and its endpoint
        // is in the registry folder.
        for (int i = 0; i < 500 && !HasEvent("start"); ++i)
            std::this_thread::sleep_for(10ms);
        for (int i = 0; i < 200 && CountEndpoints() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        return client;
    }

    size_t CountEndpoints() const
    {
        std::error_code ec;
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(runtime.PathOf("qorweb"), ec))
            n += e.is_socket() ? 1 : 0;
        return n;
    }

    // For tests that time a program's end: in a sanitizer build the leak check at exit
    // takes half a second of its own. No effect in other builds.
    static void SkipLeakCheckAtExit()
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    }

    // The updater's dialog, as another program finds it (waits up to 10 s for it).
    HWND FindUpdater() const
    {
        HWND h = nullptr;
        for (int i = 0; i < 1000 && !h; ++i) {
            h = FindWindowA(nullptr, UpdateMessages::kUpdaterCaption);
            if (!h)
                std::this_thread::sleep_for(10ms);
        }
        return h;
    }

    // Runs the updater to its end (at most 30 s).
    std::unique_ptr<Child> RunUpdater()
    {
        auto updater = std::make_unique<Child>(program.PathOf("QorUpdate"), program.Path());
        EXPECT_TRUE(updater->Wait(30s)) << "the updater did not end";
        return updater;
    }

    std::vector<Event> Events() const
    {
        std::vector<Event> events;
        std::ifstream in(runtime.PathOf("record.txt"));
        Event e;
        while (in >> e.ms >> e.what >> e.value)
            events.push_back(e);
        return events;
    }
    bool HasEvent(const std::string& what) const
    {
        for (const Event& e : Events())
            if (e.what == what)
                return true;
        return false;
    }
    std::string Sequence() const
    {
        // A second start of the client (the updater starts it once the download is done,
        // while it still runs) just ends, as the real client does; it is not part of the
        // exchange.
        std::string s;
        for (const Event& e : Events())
            if (e.what != "second")
                s += e.what + (e.what == "start" || e.what == "exit" ? "" : " " + std::to_string(e.value)) + ";";
        return s;
    }
    std::optional<Event> Find(const std::string& what, long long value, int nth = 0) const
    {
        for (const Event& e : Events())
            if (e.what == what && (value < 0 || e.value == value) && nth-- == 0)
                return e;
        return std::nullopt;
    }
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(program.PathOf(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& relative) const { return fs::exists(program.PathOf(relative)); }

    TempFolder runtime;
    TempFolder program;
    HttpTestServer http;
    std::optional<std::string> asanOptions;
};

TEST_F(UpdaterProgram, NothingToDownloadTellsTheClientAndEndsShortlyAfter)
{
    auto records = Serve({{"a.txt", "a"}});
    program.Write("direvadir.list", ListBytes(records));
    setenv("QOR_STANDIN_HOLD_MS", "400", 1); // the client's message box stays open a while
    auto client = StartClient();
    auto updater = RunUpdater();
    EXPECT_EQ(Sequence(), "start;code 3;reply 3;");
    auto reply = Find("reply", 3);
    ASSERT_TRUE(reply);
    long long after = updater->EndMs() - reply->ms;
    EXPECT_GE(after, 50);
    EXPECT_LT(after, 2000);
    EXPECT_FALSE(Exists("direvadir.ini"));
    EXPECT_FALSE(Exists("direvadir.html"));
}

TEST_F(UpdaterProgram, InstallNowMovesTheHeldBackTreeAndRestartsTheClient)
{
    program.Write("old.txt", "old version");
    Serve({{"old.txt", "new version"}, {"data\\new.txt", "brand new"}});
    setenv("QOR_STANDIN_ANSWER", "now", 1);
    // The user takes a moment to answer; meanwhile the client the updater started again
    // finds the running one and ends.
    setenv("QOR_STANDIN_HOLD_MS", "1000", 1);
    auto client = StartClient();
    auto updater = RunUpdater();
    // ClientExit arrives inside the client's InstallNow, which is inside UpdateReady.
    const std::string expected = "start;code 0;code 2;reply 2;answered 0;reply 0;exit;";
    EXPECT_EQ(Sequence().substr(0, expected.size()), expected);
    EXPECT_EQ(Read("old.txt"), "new version");
    EXPECT_EQ(Read("data/new.txt"), "brand new");
    EXPECT_FALSE(Exists("ZQ_Temp"));
    EXPECT_TRUE(Exists("direvadir.list"));
    // The client is started again once the files are in place, 500 ms after ClientExit has
    // returned. The client held ClientExit for a second: the grace is measured from its
    // reply, not from its arrival. No client was started while this one ran: one started
    // then would find it and end, or, coming up after it quit, run on the old files.
    auto exitReturned = Find("reply", 2);
    ASSERT_TRUE(exitReturned);
    std::optional<Event> restart;
    for (int i = 0; i < 1000 && !(restart = Find("start", -1, 1)); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(restart) << Sequence();
    EXPECT_GE(restart->ms - exitReturned->ms, 450) << Sequence();
    EXPECT_FALSE(HasEvent("second")) << Sequence();
}

TEST_F(UpdaterProgram, TheNewClientStartsOnlyOnceTheOldOneHasEnded)
{
    Serve({{"new.txt", "brand new"}});
    setenv("QOR_STANDIN_ANSWER", "now", 1);
    setenv("QOR_STANDIN_LINGER_MS", "1500", 1); // slow to shut down
    auto client = StartClient();
    auto updater = RunUpdater();
    EXPECT_EQ(Read("new.txt"), "brand new");
    std::optional<Event> restart;
    for (int i = 0; i < 1000 && !(restart = Find("start", -1, 1)); ++i)
        std::this_thread::sleep_for(10ms);
    auto oldExit = Find("exit", -1);
    ASSERT_TRUE(restart && oldExit) << Sequence();
    EXPECT_GE(restart->ms, oldExit->ms) << Sequence();
    EXPECT_FALSE(HasEvent("second")) << Sequence();
}

TEST_F(UpdaterProgram, InstallLaterLeavesTheProgramFolderAlone)
{
    program.Write("old.txt", "old version");
    auto records = Serve({{"old.txt", "new version"}, {"data\\new.txt", "brand new"}});
    setenv("QOR_STANDIN_ANSWER", "later", 1);
    setenv("QOR_STANDIN_HOLD_MS", "1000", 1);
    auto client = StartClient();
    auto updater = RunUpdater();
    EXPECT_EQ(Sequence(), "start;code 0;answered 1;reply 0;");
    EXPECT_EQ(Read("old.txt"), "old version");
    EXPECT_FALSE(Exists("data/new.txt"));
    EXPECT_FALSE(Exists("ZQ_Temp"));
    EXPECT_FALSE(Exists("direvadir.list"));
}

TEST_F(UpdaterProgram, AFailedRunIsReportedAndCleanedUp)
{
    Serve({{"good.txt", "good"}, {"bad.txt", "bad"}});
    HttpTestServer::Fault fault;
    fault.status = 500;
    http.SetFault("/bad.txt", fault);
    auto client = StartClient();
    auto updater = RunUpdater();
    EXPECT_EQ(Sequence(), "start;code 4;reply 4;");
    auto reply = Find("reply", 4);
    ASSERT_TRUE(reply);
    EXPECT_LT(updater->EndMs() - reply->ms, 2000);
    EXPECT_FALSE(Exists("ZQ_Temp"));
    EXPECT_FALSE(Exists("direvadir.list"));
}

TEST_F(UpdaterProgram, AnUnreachableServerIsAFailureAndKeepsTheLocalList)
{
    program.Write("direvadir.list", ListBytes({Record("a.txt", "s", 1)}));
    SetAddress("http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()));
    auto client = StartClient();
    auto updater = RunUpdater();
    EXPECT_EQ(Sequence(), "start;code 4;reply 4;");
    EXPECT_TRUE(Exists("direvadir.list"));
}

TEST_F(UpdaterProgram, AnAnswerBeforeTheQuestionIsIgnored)
{
    program.Write("old.txt", "old version");
    Serve({{"old.txt", std::string(600000, 'n')}});
    HttpTestServer::Fault slow;
    slow.rate = 200000; // the download takes three seconds, well past the pushing
    http.SetFault("/old.txt", slow);
    setenv("QOR_STANDIN_PUSH_MS", "100", 1); // InstallNow again and again, unasked
    setenv("QOR_STANDIN_LIFE_MS", "30000", 1); // outlives the slow download
    setenv("QOR_STANDIN_ANSWER", "later", 1);
    auto client = StartClient();
    auto updater = RunUpdater();
    // No ClientExit and no half-filled "ZQ_Temp" moved: the only answer that counts is the
    // one to the question.
    EXPECT_EQ(Sequence(), "start;pushed 0;code 0;answered 1;reply 0;");
    EXPECT_TRUE(Read("old.txt") == "old version") << "a half-filled download was installed";
    EXPECT_FALSE(Exists("ZQ_Temp"));
}

TEST_F(UpdaterProgram, FilesHeldBackByACycleThatNeverEndedAreFetchedAgain)
{
    // The last cycle was killed while the user was asked: its files wait in "ZQ_Temp" and
    // the local list already records them.
    program.Write("old.txt", "old version");
    auto records = Serve({{"old.txt", "new version"}});
    program.Write("direvadir.list", ListBytes(records));
    program.Write("ZQ_Temp/old.txt", "new version");
    setenv("QOR_STANDIN_ANSWER", "now", 1);
    auto client = StartClient();
    auto updater = RunUpdater();
    EXPECT_EQ(Sequence().substr(0, 12), "start;code 0"); // an update, not "up to date"
    EXPECT_EQ(Read("old.txt"), "new version");
    EXPECT_FALSE(Exists("ZQ_Temp"));
}

TEST_F(UpdaterProgram, ASecondUpdaterLeavesTheRunningCycleAlone)
{
    program.Write("old.txt", "old version");
    Serve({{"old.txt", "new version"}});
    setenv("QOR_STANDIN_HOLD_MS", "3000", 1); // the user takes a while to answer
    setenv("QOR_STANDIN_ANSWER", "now", 1);
    auto client = StartClient();
    Child first(program.PathOf("QorUpdate"), program.Path());
    for (int i = 0; i < 500 && !HasEvent("code"); ++i) // the question is open
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Exists("ZQ_Temp/old.txt"));
    auto second = RunUpdater(); // ends at once
    EXPECT_TRUE(Exists("ZQ_Temp/old.txt"));
    EXPECT_TRUE(first.Wait(30s));
    EXPECT_EQ(Read("old.txt"), "new version");
}

TEST_F(UpdaterProgram, WithoutAClientNothingIsSentAndTheUpdaterEnds)
{
    auto records = Serve({{"a.txt", "a"}});
    program.Write("direvadir.list", ListBytes(records));
    auto updater = RunUpdater();
    EXPECT_EQ(Sequence(), "");
}

TEST_F(UpdaterProgram, WmDestroyFromAnotherProgramIsIgnored)
{
    program.Write("old.txt", "old version");
    Serve({{"old.txt", "new version"}, {"big.bin", Pattern(60000)}});
    HttpTestServer::Fault slow;
    slow.rate = 40000; // the download lasts about 1.5 s
    http.SetFault("/big.bin", slow);
    setenv("QOR_STANDIN_ANSWER", "now", 1);
    auto client = StartClient();
    auto updater = std::make_unique<Child>(program.PathOf("QorUpdate"), program.Path());
    HWND dialog = FindUpdater();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(SendMessageA(dialog, WM_DESTROY, 0, 0), 0);
    // The run goes on as if nothing had come: the update is installed and the updater ends.
    ASSERT_TRUE(updater->Wait(30s)) << Sequence();
    EXPECT_EQ(Read("old.txt"), "new version");
    EXPECT_EQ(Read("big.bin"), Pattern(60000));
}

TEST_F(UpdaterProgram, SilentConnectionsDoNotDelayTheEnd)
{
    auto records = Serve({{"a.txt", "a"}});
    program.Write("direvadir.list", ListBytes(records));
    setenv("QOR_STANDIN_HOLD_MS", "1000", 1); // the updater waits in its send meanwhile
    SkipLeakCheckAtExit();
    auto client = StartClient();
    auto updater = std::make_unique<Child>(program.PathOf("QorUpdate"), program.Path());
    HWND dialog = FindUpdater();
    ASSERT_NE(dialog, nullptr);
    // Peers that connect to the dialog's endpoint and say nothing.
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", dialog->endpoint.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        silent.push_back(fd);
    }
    ASSERT_TRUE(updater->Wait(30s));
    EXPECT_EQ(Sequence(), "start;code 3;reply 3;");
    auto reply = Find("reply", 3);
    ASSERT_TRUE(reply);
    EXPECT_LT(updater->EndMs() - reply->ms, 1000);
    for (int fd : silent)
        close(fd);
}

TEST_F(UpdaterProgram, ClosingTheDialogDuringAStalledDownloadEndsTheProgramWithinASecond)
{
    Serve({{"a.txt", "a"}, {"stalled.bin", Pattern(100000)}});
    HttpTestServer::Fault stall;
    stall.stall = true;
    http.SetFault("/stalled.bin", stall);
    SkipLeakCheckAtExit();
    auto updater = std::make_unique<Child>(program.PathOf("QorUpdate"), program.Path());
    HWND dialog = FindUpdater();
    ASSERT_NE(dialog, nullptr);
    for (int i = 0; i < 1000 && http.RequestCount("/stalled.bin") == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(http.RequestCount("/stalled.bin"), 1);
    std::this_thread::sleep_for(300ms); // well into the stall
    // What the window manager's close button sends.
    long long closedAt = NowMs();
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(updater->Wait(5s));
    EXPECT_LT(updater->EndMs() - closedAt, 1000);
}

// Certificates the HTTPS tests make: a private CA and server certificates it signs.
class TestCa
{
public:
    TestCa()
    {
        ok = Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                 " -subj '/CN=Qor test CA' -addext basicConstraints=critical,CA:TRUE"
                 " -addext keyUsage=critical,keyCertSign -keyout '" + keys.PathOf("ca.key") +
                 "' -out '" + keys.PathOf("ca.pem") + "'");
    }
    // A server certificate (cert.pem, key.pem under name) for the subject alternative name
    // san ("IP:127.0.0.1", "DNS:other.example").
    bool Issue(const std::string& name, const std::string& san)
    {
        keys.Write(name + "/ext.cnf", "subjectAltName=" + san + "\n");
        const std::string dir = keys.PathOf(name) + "/";
        return ok && Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=server"
                         " -keyout '" + dir + "key.pem' -out '" + dir + "req.pem'") &&
               Run("openssl x509 -req -days 2 -in '" + dir + "req.pem' -CA '" + keys.PathOf("ca.pem") +
                   "' -CAkey '" + keys.PathOf("ca.key") + "' -CAcreateserial -extfile '" + dir + "ext.cnf' -out '" +
                   dir + "cert.pem'");
    }
    std::string CaFile() const { return keys.PathOf("ca.pem"); }
    std::string PathOf(const std::string& relative) const { return keys.PathOf(relative); }
    bool ok = false;

private:
    static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    TempFolder keys;
};

TEST_F(UpdaterProgram, HttpsWithTheShopsOwnCaTrustsItOnlyForTheRightName)
{
    TestCa ca;
    ASSERT_TRUE(ca.Issue("right", "IP:127.0.0.1")) << "openssl cannot make the test certificates";
    ASSERT_TRUE(ca.Issue("other", "DNS:other.example"));
    struct Case
    {
        const char* what;
        const char* certificate;
        std::string caSetting; // "" for no setting
        bool installed;
    } cases[] = {
        {"the CA trusted", "right", ca.CaFile(), true},
        {"no setting: the system's store alone", "right", "", false},
        {"a CA file that cannot be read", "right", ca.PathOf("missing.pem"), false},
        {"a certificate for another name", "other", ca.CaFile(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(program.PathOf("direvadir.list"));
        program.Write("old.txt", "old version");
        HttpTestServer tls(ca.PathOf(std::string(c.certificate) + "/cert.pem"),
                           ca.PathOf(std::string(c.certificate) + "/key.pem"));
        tls.AddFile("old.txt", "new version");
        tls.AddFile("filelist_000.txt", ListBytes({Record("old.txt", "v2", 11)}));
        program.Write("config.ini", "[info]\r\nupdateWebAddress=" + tls.Url("") + "\r\n" +
                                        (c.caSetting.empty() ? "" : "updateCaFile=" + c.caSetting + "\r\n"));
        setenv("QOR_STANDIN_ANSWER", "now", 1);
        auto client = StartClient();
        auto updater = RunUpdater();
        EXPECT_EQ(Read("old.txt"), c.installed ? "new version" : "old version");
        EXPECT_EQ(tls.RequestCount("/filelist_000.txt"), c.installed ? 1 : 0);
        client.reset();
        TearDown(); // the restarted client goes too
        fs::remove(runtime.PathOf("record.txt"));
    }
}

} // namespace
