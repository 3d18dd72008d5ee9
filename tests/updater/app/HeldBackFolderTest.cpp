// The held-back folder of an update cycle: leftovers of a cycle that never ended, installing
// it once the user agreed, and what a file that cannot be placed does to the local list.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/fixtures/TempFolder.h"
#include "updater/app/HeldBackFolder.h"

namespace fs = std::filesystem;

namespace {

class HeldBack : public testing::Test
{
protected:
    TempFolder program;
    HeldBackFolder heldBack{program.Path()};
};

TEST_F(HeldBack, ALeftoverOfAnUnfinishedCycleIsDiscardedWithTheLocalList)
{
    program.Write("direvadir.list", "records of the held-back files");
    EXPECT_FALSE(heldBack.DiscardLeftover()); // nothing held back: the list stays
    EXPECT_TRUE(fs::exists(program.PathOf("direvadir.list")));

    program.Write("ZQ_Temp/sub/new.txt", "new");
    EXPECT_TRUE(heldBack.DiscardLeftover());
    EXPECT_FALSE(fs::exists(program.PathOf("ZQ_Temp")));
    EXPECT_FALSE(fs::exists(program.PathOf("direvadir.list")));
}

TEST_F(HeldBack, InstallMovesTheTreeAndKeepsTheListWhenEverythingIsPlaced)
{
    program.Write("direvadir.list", "list");
    program.Write("old.txt", "old");
    program.Write("ZQ_Temp/old.txt", "new");
    program.Write("ZQ_Temp/a/b/deep.txt", "deep");
    EXPECT_TRUE(heldBack.Install());
    EXPECT_EQ(program.Read("old.txt"), "new");
    EXPECT_EQ(program.Read("a/b/deep.txt"), "deep");
    EXPECT_FALSE(fs::exists(program.PathOf("ZQ_Temp")));
    EXPECT_TRUE(fs::exists(program.PathOf("direvadir.list")));
}

TEST_F(HeldBack, AFileThatCannotBePlacedRemovesTheLocalList)
{
    program.Write("direvadir.list", "list claiming blocked.txt");
    program.Write("blocked.txt/inside", "a folder stands where the file goes");
    program.Write("ZQ_Temp/blocked.txt", "new");
    program.Write("ZQ_Temp/fine.txt", "fine");
    EXPECT_FALSE(heldBack.Install());
    EXPECT_EQ(program.Read("fine.txt"), "fine"); // the others are still placed
    EXPECT_TRUE(fs::is_directory(program.PathOf("blocked.txt")));
    EXPECT_FALSE(fs::exists(program.PathOf("direvadir.list"))); // the next check fetches again
    EXPECT_FALSE(fs::exists(program.PathOf("ZQ_Temp")));
}

} // namespace
