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

} // namespace
