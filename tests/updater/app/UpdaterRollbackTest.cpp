// A release whose client does not run is taken back: the real updater against the local
// server, with the stand-in client (or a client that ends at once), as in UpdaterProgramTest.
// What is checked is what the shop sees: the earlier release whole, byte for byte, its client
// running, and the refused release not installed again.
#include <set>

#include "platform/sys/FileDigest.h"
#include "platform/sys/FileOps.h"
#include "tests/fixtures/RunTool.h"
#include "tests/updater/app/UpdaterProgramFixture.h"
#include "updater/app/UpdateJournal.h"
#include "updater/engine/RefusedLists.h"

namespace {

constexpr const char* kExitsAtOnce = "#!/bin/sh\nexit 1\n";

class UpdaterRollback : public UpdaterProgram
{
protected:
    void SetUp() override
    {
        UpdaterProgram::SetUp();
        unsetenv("QOR_STANDIN_CONFIRM");
        setenv("QOR_STANDIN_ANSWER", "now", 1);
        fs::copy_file(QORUPDATE_CHECK_PATH, program.PathOf("qorupdate-check"));
        WriteOldRelease();
    }

    std::string StandIn() const
    {
        std::ifstream in(QOR_STANDIN_CLIENT, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The release in place: a client, a file, and the list that records them.
    void WriteOldRelease()
    {
        SetAddress(http.Url(""));
        program.Write("config.ini", Read("config.ini") + "clientConfirmSeconds=3\r\n");
        program.Write("old.txt", "old version");
        fs::remove_all(program.PathOf("data"));
        fs::copy_file(QOR_STANDIN_CLIENT, program.PathOf("QorWebClient"), fs::copy_options::overwrite_existing);
        program.Write("direvadir.list", ListBytes({Record("old.txt", "v1", 11),
                                                   Record("QorWebClient", "v1", static_cast<int32_t>(StandIn().size()),
                                                          "ZQ_Temp\\QorWebClient")}));
    }

    // A release that replaces a file in place, adds one in a new folder and holds back a
    // new client until the user agrees.
    void ServeRelease(const std::string& tag, const std::string& client)
    {
        const std::string replaced = "new version " + tag, added = "added by " + tag;
        http.AddFile("old.txt", replaced);
        http.AddFile("data/added.txt", added);
        http.AddFile("QorWebClient", client);
        http.AddFile("filelist_000.txt",
                     ListBytes({Record("old.txt", tag, static_cast<int32_t>(replaced.size())),
                                Record("data\\added.txt", tag, static_cast<int32_t>(added.size())),
                                Record("QorWebClient", tag, static_cast<int32_t>(client.size()), "ZQ_Temp\\QorWebClient")}));
    }

    // Every file and folder of the program folder with its permission bits and the digest of
    // its bytes (the bytes themselves would make a failure's report too large to print); left
    // out are the record of refused lists (what a rollback adds) and the engine's working
    // folder for fetched copies, which a run killed midway leaves as it was.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> tree;
        for (const auto& e : fs::recursive_directory_iterator(program.Path())) {
            std::string relative = fs::relative(e.path(), program.Path()).generic_string();
            if (relative == std::string("direvadir.list") + RefusedLists::kSuffix ||
                relative.compare(0, 12, "downLoadFile") == 0)
                continue;
            std::string perms = std::to_string(static_cast<int>(e.status().permissions()));
            tree[relative] = e.is_directory() ? "folder" : perms + ":" + FileDigest::Sha256Hex(e.path().string());
        }
        return tree;
    }

    // Ends every client the updater started, and forgets what they recorded.
    void EndClients()
    {
        TearDown();
        fs::remove(runtime.PathOf("record.txt"));
    }

    // Waits up to 30 s for a client window (a sanitizer build on a loaded machine is slow).
    bool ClientRuns() const
    {
        for (int i = 0; i < 3000; ++i) {
            if (FindWindowA(UpdateMessages::kClientWindowClass, nullptr))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // qorupdate-check's exit status, with its standard error in err.
    int Check(std::string& err)
    {
        int rc = RunTool({"sh", "-c", "./qorupdate-check >/dev/null 2>\"$0\"", runtime.PathOf("check-err.txt")},
                         program.Path());
        err = TempFolderRead(runtime.PathOf("check-err.txt"));
        return rc;
    }
    static std::string TempFolderRead(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A release whose client does not confirm: rolled back to the old one, byte for byte,
    // whose client runs again; then checks install nothing and call it up to date.
    void ExpectRolledBackAndRefused(const std::string& newClient)
    {
        ServeRelease("v2", newClient);
        auto client = StartClient();
        const auto before = Snapshot();
        auto updater = RunUpdater();
        EXPECT_TRUE(ClientRuns()) << "the old client was not started again";
        EXPECT_EQ(Snapshot(), before) << "the program folder is not the old release";
        EXPECT_FALSE(Exists("ZQ_Backup"));
        EXPECT_FALSE(Exists(UpdateJournal::kFileName));
        EXPECT_TRUE(Exists(std::string("direvadir.list") + RefusedLists::kSuffix));

        client.reset();
        EndClients();
        const int fetched = http.RequestCount("/old.txt");
        auto again = StartClient();
        auto next = RunUpdater();
        EXPECT_EQ(http.RequestCount("/old.txt"), fetched) << "the refused release was fetched again";
        EXPECT_EQ(CountEvents("code", UpdateMessages::UpdateReady), 0) << Sequence();
        EXPECT_EQ(Snapshot(), before);
        std::string err;
        EXPECT_EQ(Check(err), 0);
        EXPECT_NE(err.find("refused"), std::string::npos) << err;
        again.reset();
        EndClients();
    }
};

TEST_F(UpdaterRollback, AClientThatEndsAtOnceIsRolledBackAndANewerListInstalls)
{
    ExpectRolledBackAndRefused(kExitsAtOnce);

    // The publisher's next list is installed as any other, and its client confirms.
    ServeRelease("v3", StandIn() + "v3");
    auto client = StartClient();
    auto updater = RunUpdater();
    EXPECT_EQ(Read("old.txt"), "new version v3");
    EXPECT_EQ(Read("data/added.txt"), "added by v3");
    EXPECT_EQ(Read("QorWebClient"), StandIn() + "v3");
    EXPECT_FALSE(Exists("ZQ_Backup"));
    EXPECT_FALSE(Exists(UpdateJournal::kFileName));
    EXPECT_TRUE(ClientRuns());
    std::string err;
    EXPECT_EQ(Check(err), 0);
    EXPECT_EQ(err, "");
}

TEST_F(UpdaterRollback, AClientThatNeverConfirmsIsRolledBackAfterTheLimit)
{
    setenv("QOR_STANDIN_CONFIRM", "never", 1);
    const long long start = NowMs();
    ExpectRolledBackAndRefused(StandIn() + "v2");
    EXPECT_GE(NowMs() - start, 3000) << "rolled back before the limit";
}

// The new client killed (kill -9) while the updater waits for it: rolled back at once, long
// before the limit.
TEST_F(UpdaterRollback, AClientKilledWhileItIsAwaitedIsRolledBackAtOnce)
{
    setenv("QOR_STANDIN_CONFIRM", "never", 1);
    program.Write("config.ini", Read("config.ini") + "clientConfirmSeconds=60\r\n");
    ServeRelease("v2", StandIn() + "v2");
    auto client = StartClient();
    const auto before = Snapshot();
    Child updater(program.PathOf("QorUpdate"), program.Path());
    UpdateJournal journal(program.Path());
    for (int i = 0; i < 3000 && journal.Read() != UpdateJournal::Phase::Confirming; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(journal.Read(), UpdateJournal::Phase::Confirming);
    // The new client is the second one started (the first is the old one, which quit).
    std::optional<Event> started;
    for (int i = 0; i < 1000 && !(started = Find("start", -1, 1)); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(started) << Sequence();
    const long long killedMs = NowMs();
    ::kill(static_cast<pid_t>(started->value), SIGKILL);

    EXPECT_TRUE(updater.Wait(30s)) << "the updater did not end";
    EXPECT_LT(updater.EndMs() - killedMs, 10000) << "not rolled back at once";
    EXPECT_TRUE(ClientRuns()) << "the old client was not started again";
    EXPECT_EQ(Snapshot(), before);
    client.reset();
    EndClients();
}

// The updater cut short, as by kill -9 or a power cut, right after one of its durable steps
// (every kStride-th flush to disk, counted from its start), over and over until a run ends by
// itself: the points fall on the download run, the question, the install, the wait for the
// new client and the rollback. After each cut an undisturbed start follows, and the end is
// always one whole release: the old one when the new client ends at once, the new one when it
// confirms.
class UpdaterCutShort : public UpdaterRollback
{
protected:
    static constexpr int kStride = 3;

    // Puts the program folder back as it was when Keep was called: what it lacks goes, the
    // rest is copied back.
    void Keep() { fs::copy(program.Path(), kept.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing); }
    void Restore()
    {
        for (const auto& e : fs::directory_iterator(program.Path()))
            fs::remove_all(e.path());
        fs::copy(kept.Path(), program.Path(), fs::copy_options::recursive);
    }

    // Cuts the updater short after its flush number at, from the folder Keep kept, then lets
    // the next start finish, which must leave expected. Returns the journal's phase after the
    // cut; None also when the updater ran to its end (ended set).
    UpdateJournal::Phase CutAt(int at, const std::map<std::string, std::string>& expected, bool& ended)
    {
        SCOPED_TRACE("cut short after flush " + std::to_string(at));
        Restore();
        auto client = StartClient();
        {
            Child updater(program.PathOf("QorUpdate"), program.Path(), {"QOR_CRASH_AT_SYNC=" + std::to_string(at)});
            EXPECT_TRUE(updater.Wait(30s)) << "the updater did not end";
            ended = !updater.EndedBySignal();
        }
        const UpdateJournal::Phase phase = UpdateJournal(program.Path()).Read();
        SCOPED_TRACE("the cut left the journal in phase " + std::to_string(static_cast<int>(phase)));
        client.reset();
        EndClients();

        // The next start (the client's own updater, or by hand) finishes what was begun.
        auto again = StartClient();
        auto next = RunUpdater();
        EXPECT_TRUE(ClientRuns());
        EXPECT_EQ(Snapshot(), expected);
        again.reset();
        EndClients();
        return phase;
    }

    // Cuts at every kStride-th flush until the updater runs to its end, and, where two cuts
    // in a row leave different phases, at every flush between them too, so that no phase is
    // stepped over, however few flushes it lasts. Returns the phases the cuts left.
    std::set<UpdateJournal::Phase> CutAtEveryPoint(const std::map<std::string, std::string>& expected)
    {
        std::set<UpdateJournal::Phase> phases;
        bool ended = false;
        int last = 0;
        UpdateJournal::Phase lastPhase = UpdateJournal::Phase::None;
        for (int at = 1; !ended && at < 1000 && !testing::Test::HasFailure(); at += kStride) {
            const UpdateJournal::Phase phase = CutAt(at, expected, ended);
            if (last > 0 && phase != lastPhase)
                for (int between = last + 1; between < at && !testing::Test::HasFailure(); ++between) {
                    bool endedBetween = false;
                    phases.insert(CutAt(between, expected, endedBetween));
                }
            phases.insert(phase);
            last = at;
            lastPhase = phase;
        }
        EXPECT_TRUE(ended) << "no run reached its end";
        return phases;
    }

    TempFolder kept;
};

TEST_F(UpdaterCutShort, ABadReleaseCutShortAnywhereEndsAsTheOldReleaseWhole)
{
    using Phase = UpdateJournal::Phase;
    ServeRelease("v2", kExitsAtOnce);
    const auto before = Snapshot();
    Keep();
    const auto phases = CutAtEveryPoint(before);
    for (Phase p : {Phase::Writing, Phase::Accepted, Phase::Confirming, Phase::RollingBack})
        EXPECT_TRUE(phases.count(p)) << "no cut in phase " << static_cast<int>(p);
}

TEST_F(UpdaterCutShort, AGoodReleaseCutShortAnywhereEndsAsTheNewReleaseWhole)
{
    using Phase = UpdateJournal::Phase;
    ServeRelease("v2", StandIn() + "v2");
    Keep();
    // The new release as an undisturbed cycle leaves it.
    auto client = StartClient();
    auto updater = RunUpdater();
    ASSERT_TRUE(ClientRuns());
    const auto after = Snapshot();
    ASSERT_EQ(Read("old.txt"), "new version v2");
    client.reset();
    EndClients();

    const auto phases = CutAtEveryPoint(after);
    for (Phase p : {Phase::Writing, Phase::Accepted, Phase::Confirming})
        EXPECT_TRUE(phases.count(p)) << "no cut in phase " << static_cast<int>(p);
}

} // namespace
