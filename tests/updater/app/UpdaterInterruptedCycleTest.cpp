// Update cycles that do not run as planned: updaters started together, a client that goes
// while the user is asked, an updater killed after the user agreed. The real updater against
// the local server and the stand-in client, as in UpdaterProgramTest.
#include "tests/updater/app/UpdaterProgramFixture.h"

namespace {

TEST_F(UpdaterProgram, UpdatersStartedTogetherRunOneCycle)
{
    program.Write("old.txt", "old version");
    Serve({{"old.txt", "new version"}});
    setenv("QOR_STANDIN_ANSWER", "now", 1);
    setenv("QOR_STANDIN_HOLD_MS", "300", 1);
    auto client = StartClient();
    std::vector<std::unique_ptr<ChildProcess>> updaters;
    for (int i = 0; i < 3; ++i)
        updaters.push_back(Start("QorUpdate"));
    for (auto& updater : updaters)
        EXPECT_TRUE(updater->Wait(30s));
    // One of them checked, and the user was asked once.
    EXPECT_EQ(http.RequestCount("/filelist_000.txt"), 1);
    EXPECT_EQ(CountEvents("code", UpdateMessages::UpdateReady), 1) << Sequence();
    EXPECT_EQ(Read("old.txt"), "new version");
    EXPECT_FALSE(Exists("ZQ_Temp"));
}

TEST_F(UpdaterProgram, AClientGoneWhileAskingEndsTheCycleAndTheNextOneAsksAgain)
{
    program.Write("old.txt", "old version");
    Serve({{"old.txt", "new version"}});
    struct Case
    {
        const char* what;
        bool kill;
    } cases[] = {
        {"the client killed while the question is open", true},
        {"the client's handler returned with no answer", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(program.PathOf("direvadir.list"));
        setenv("QOR_STANDIN_ANSWER", "none", 1);
        setenv("QOR_STANDIN_HOLD_MS", c.kill ? "20000" : "300", 1);
        auto client = StartClient();
        auto updater = Start("QorUpdate");
        ASSERT_TRUE(WaitForEvent("code", UpdateMessages::UpdateReady)) << Sequence();
        if (c.kill)
            client.reset();
        // Ended as a declined update: nothing installed, and nothing left that would make
        // the next check believe the files are in place.
        ASSERT_TRUE(updater->Wait(10s)) << "the updater still waits for an answer";
        EXPECT_EQ(Read("old.txt"), "old version");
        EXPECT_FALSE(Exists("ZQ_Temp"));
        EXPECT_FALSE(Exists("direvadir.list"));
        client.reset();
        fs::remove(runtime.PathOf("record.txt"));

        // The client's next start: its updater runs, fetches again and asks.
        setenv("QOR_STANDIN_ANSWER", "now", 1);
        setenv("QOR_STANDIN_HOLD_MS", "0", 1);
        auto next = StartClient();
        auto nextUpdater = RunUpdater();
        EXPECT_EQ(CountEvents("code", UpdateMessages::UpdateReady), 1) << Sequence();
        EXPECT_EQ(Read("old.txt"), "new version");
        next.reset();
        TearDown(); // the restarted client goes too
        fs::remove(runtime.PathOf("record.txt"));
        program.Write("old.txt", "old version");
    }
}

TEST_F(UpdaterProgram, WithNoClientRunningTheOneItStartsIsAsked)
{
    program.Write("old.txt", "old version");
    Serve({{"old.txt", "new version"}});
    setenv("QOR_STANDIN_ANSWER", "now", 1);
    auto updater = RunUpdater();
    EXPECT_EQ(Sequence().substr(0, 19), "start;code 0;code 2") << Sequence();
    EXPECT_EQ(Read("old.txt"), "new version");
}

TEST_F(UpdaterProgram, AnAcceptedUpdateWhoseUpdaterWasKilledIsInstalledAtTheClientsNextStart)
{
    program.Write("old.txt", "old version");
    Serve({{"old.txt", "new version"}, {"data\\new.txt", "brand new"}});
    setenv("QOR_STANDIN_ANSWER", "now", 1);
    auto client = StartClient();
    auto updater = Start("QorUpdate");
    // Killed in the wait after the answer: the client has been told to quit, the files still
    // wait in "ZQ_Temp".
    ASSERT_TRUE(WaitForEvent("code", UpdateMessages::ClientExit)) << Sequence();
    updater->Kill();
    ASSERT_TRUE(Exists("ZQ_Temp/old.txt")) << "killed too late: the files were moved already";
    ASSERT_EQ(Read("old.txt"), "old version");
    EXPECT_TRUE(client->Wait(10s));
    fs::remove(runtime.PathOf("record.txt"));

    // The client is started again (at login, or by hand) and starts the updater, as it does
    // at every start. Asked again, the user would now decline: the answer given counts.
    setenv("QOR_STANDIN_ANSWER", "later", 1);
    auto again = StartClient();
    auto next = RunUpdater();
    EXPECT_EQ(Read("old.txt"), "new version");
    EXPECT_EQ(Read("data/new.txt"), "brand new");
    EXPECT_FALSE(Exists("ZQ_Temp"));
    EXPECT_EQ(http.RequestCount("/old.txt"), 1) << "fetched again";
    // Not asked again: the running client is told to quit, and a new one starts on the
    // installed files.
    std::optional<Event> restart;
    for (int i = 0; i < 1000 && !(restart = Find("start", -1, 1)); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Sequence(), "start;code 2;reply 2;exit;start;");
}

} // namespace
