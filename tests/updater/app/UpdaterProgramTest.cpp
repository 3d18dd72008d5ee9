// The real updater program in a temporary program folder, against the local HTTP server and
// a stand-in client, under a display: the whole exchange from the check to the restart.
#include <sys/socket.h>
#include <sys/un.h>

#include "tests/updater/app/UpdaterProgramFixture.h"

namespace {

TEST_F(UpdaterProgram, NothingToDownloadTellsTheClientAndEndsShortlyAfter)
{
    auto records = Serve({{"a.txt", "a"}});
    program.Write("direvadir.list", ListBytes(records));
    setenv("QOR_STANDIN_HOLD_MS", "400", 1); // the client's message box stays open a while
    SkipLeakCheckAtExit(); // its end is timed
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
    SkipLeakCheckAtExit();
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

TEST_F(UpdaterProgram, AnAddressTooLongForTheSettingIsRefusedWhole)
{
    program.Write("direvadir.list", ListBytes({Record("a.txt", "s", 1)}));
    std::string address = http.Url("/");
    address += std::string(260 - address.size(), 'a'); // one byte over the limit
    SetAddress(address);
    auto client = StartClient();
    auto updater = RunUpdater();
    EXPECT_EQ(Sequence(), "start;code 4;reply 4;");
    EXPECT_TRUE(http.Requests().empty()) << "a cut address was asked for";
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
