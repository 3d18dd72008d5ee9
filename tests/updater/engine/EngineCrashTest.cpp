// An update cycle killed at any moment (SIGKILL: no clean-up runs) leaves every installed file
// and pack wholly old or wholly new, and a local list that can be read; the next cycle, left
// to run to its end, installs the whole release.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sys/FileOps.h"
#include "tests/fixtures/RunTool.h"
#include "tests/updater/engine/EngineFixture.h"
#include "updater/app/HeldBackFolder.h"
#include "updater/transport/CPackTable.h"
#include "updater/transport/LibInterface.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPlainFiles = 6;

std::string Content(const char* version, int i)
{
    return std::string(32768 + i * 1000, static_cast<char>('a' + i)) + version;
}

// The parameter says whether the release holds files back in "ZQ_Temp" until the user agrees.
class EngineCrash : public EngineTest, public testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        fs::copy_file(std::string(QOR_PROGRAM_DIR) + "/" + CPackTable::kFileName, PathOf(CPackTable::kFileName));
        ASSERT_TRUE(table.Load(PathOf(CPackTable::kFileName)));

        // The old installation: files, a pack, the list that describes them. Files of the
        // second folder may be held back.
        for (int i = 0; i < kPlainFiles; ++i) {
            std::string name = "dir" + std::to_string(i % 2) + "\\f" + std::to_string(i);
            std::string target = (GetParam() && i % 2 ? "ZQ_Temp\\" : "") + name;
            oldRecords.push_back(Record(name, "old", static_cast<int32_t>(Content("old", i).size()), target));
            newRecords.push_back(Record(name, "new", static_cast<int32_t>(Content("new", i).size()), target));
            http.AddFile("dir" + std::to_string(i % 2) + "/f" + std::to_string(i), Content("new", i));
        }
        oldRecords.push_back(PackedRecord("p", "old", 5, "ui.paq", "ui.paq", "p"));
        newRecords.push_back(PackedRecord("p", "new", 9, "ui.paq", "ui.paq", "p"));
        http.AddFile("p", "new entry");
        http.AddFile("filelist_000.txt", ListBytes(newRecords));
        HttpTestServer::Fault slow;
        slow.rate = 400000; // spreads a run over about half a second
        for (int i = 0; i < kPlainFiles; ++i)
            http.SetFault("/dir" + std::to_string(i % 2) + "/f" + std::to_string(i), slow);

        CPackRecord* pack = OpenZip(PathOf("ui.paq").c_str(), table.FindPassword("ui.paq"));
        ASSERT_NE(pack, nullptr);
        AddZipFile(pack, "p", "old p", 5);
        bool rebuilt = RebuildZip(pack);
        CloseZip(pack, rebuilt);
        ASSERT_TRUE(rebuilt);
        oldPack = ReadText(PathOf("ui.paq"));
    }

    void RestoreOldInstallation()
    {
        for (const char* left : {"ZQ_Temp", "downLoadFile", "direvadir.html", "direvadir.ini"})
            fs::remove_all(PathOf(left));
        for (int i = 0; i < kPlainFiles; ++i)
            WriteText(PathOf("dir" + std::to_string(i % 2) + "/f" + std::to_string(i)), Content("old", i));
        WriteText(PathOf("ui.paq"), oldPack);
        WriteLocalList(oldRecords);
    }

    // A whole cycle in a child process, as the updater does it with a user who agrees.
    pid_t StartRunInChild()
    {
        pid_t pid = fork();
        if (pid == 0) {
            HeldBackFolder heldBack(Folder());
            heldBack.DiscardLeftover();
            EnginePtr engine = MakeEngine();
            if (engine->DownLoadFileList()) {
                engine->BeginDown();
                if (WaitForEnd(engine.get(), std::chrono::seconds(20)).nStatus == CMyDireVadir::kFinished)
                    heldBack.Install();
            }
            _exit(0);
        }
        return pid;
    }

    void RunToTheEnd()
    {
        int status = 0;
        waitpid(StartRunInChild(), &status, 0);
    }

    std::string PackEntry()
    {
        std::string out;
        if (RunTool({"unzip", "-p", "-P", table.FindPassword("ui.paq"), PathOf("ui.paq"), "p"}, Folder(), &out) != 0)
            return "<unzip failed>";
        return out;
    }

    // Every file and the pack entry as the release has them.
    void CheckReleaseInstalled(int run)
    {
        SCOPED_TRACE("after run " + std::to_string(run) + " and an undisturbed one");
        for (int i = 0; i < kPlainFiles; ++i)
            EXPECT_EQ(ReadText(PathOf("dir" + std::to_string(i % 2) + "/f" + std::to_string(i))), Content("new", i))
                << "file " << i;
        EXPECT_EQ(PackEntry(), "new entry");
        EXPECT_FALSE(FileOps::Exists(PathOf("ZQ_Temp")));
    }

    void CheckConsistent(int run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        for (int i = 0; i < kPlainFiles; ++i) {
            std::string content = ReadText(PathOf("dir" + std::to_string(i % 2) + "/f" + std::to_string(i)));
            EXPECT_TRUE(content == Content("old", i) || content == Content("new", i)) << "file " << i;
        }
        if (ReadText(PathOf("ui.paq")) != oldPack) {
            EXPECT_EQ(PackEntry(), "new entry");
        }
        std::vector<CFileDesc> records;
        EXPECT_TRUE(ListFile::Read(PathOf("direvadir.list"), records));
    }

    CPackTable table;
    std::vector<CFileDesc> oldRecords, newRecords;
    std::string oldPack;
};

TEST_P(EngineCrash, KilledAnywhereLeavesFilesWholeAndTheNextCycleCompletesTheUpdate)
{
    // How long an undisturbed run takes sets the range of moments to kill at.
    RestoreOldInstallation();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = StartRunInChild();
    int status = 0;
    waitpid(pid, &status, 0);
    auto full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    CheckConsistent(-1);
    CheckReleaseInstalled(-1);

    std::mt19937 rng(12345);
    const int runs = 50;
    int sawOld = 0, sawNew = 0;
    // Kills the run at the moment given, checks what it left and completes the update.
    auto killAt = [&](int run, std::chrono::microseconds at) {
        RestoreOldInstallation();
        pid = StartRunInChild();
        std::this_thread::sleep_for(at);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        CheckConsistent(run);
        // Only a kill that ended the run counts, not one after the run had ended by itself.
        if (WIFSIGNALED(status))
            (ReadText(PathOf("dir0/f0")) == Content("new", 0) ? sawNew : sawOld)++;
        RunToTheEnd();
        CheckReleaseInstalled(run);
    };
    for (int run = 0; run < runs; ++run) {
        // Spread the kills evenly over the run, with a little jitter.
        killAt(run, std::chrono::microseconds(full.count() * run / runs +
                                              std::uniform_int_distribution<long>(0, full.count() / runs)(rng)));
    }
    // On a loaded machine the runs can last longer than the one measured: then the kills go on
    // later, a bounded number of times, until one lands after files were replaced.
    for (int extra = 1; sawNew == 0 && extra <= 20; ++extra)
        killAt(runs + extra, full + full * extra / 5);
    // The kills did land both before and after files were replaced.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

INSTANTIATE_TEST_SUITE_P(Releases, EngineCrash, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "HeldBack" : "InPlace"; });

} // namespace
