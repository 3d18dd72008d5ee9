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
    std::vector<std::unique_ptr<Child>> updaters;
    for (int i = 0; i < 3; ++i)
        updaters.push_back(std::make_unique<Child>(program.PathOf("QorUpdate"), program.Path()));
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
        Child updater(program.PathOf("QorUpdate"), program.Path());
        ASSERT_TRUE(WaitForEvent("code", UpdateMessages::UpdateReady)) << Sequence();
        if (c.kill)
            client.reset();
        // Ended as a declined update: nothing installed, and nothing left that would make
        // the next check believe the files are in place.
        ASSERT_TRUE(updater.Wait(10s)) << "the updater still waits for an answer";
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

} // namespace
