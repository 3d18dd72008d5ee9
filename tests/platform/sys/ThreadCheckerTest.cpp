// A thread promise broken ends the program in debug builds, naming the call; kept, or handed
// over with Detach, it costs nothing visible.
#include <thread>

#include <gtest/gtest.h>

#include "platform/sys/ReplacingFile.h"
#include "platform/sys/ThreadChecker.h"
#include "tests/fixtures/TempFolder.h"

namespace {

bool CheckedOn(ThreadChecker& checker)
{
    bool ok = false;
    std::thread([&] { ok = checker.OnBoundThread(); }).join();
    return ok;
}

TEST(ThreadChecker, BindsToTheFirstThreadAndCanBeHandedOver)
{
    ThreadChecker checker;
    EXPECT_TRUE(checker.OnBoundThread());
    EXPECT_TRUE(checker.OnBoundThread());
    EXPECT_FALSE(CheckedOn(checker));
    checker.Detach();
    EXPECT_TRUE(CheckedOn(checker));
    EXPECT_FALSE(checker.OnBoundThread());
}

#ifndef NDEBUG
// A class that promises one thread: a write from another ends the program.
TEST(ThreadCheckerDeathTest, AReplacingFileWrittenFromAnotherThreadEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    EXPECT_DEATH(
        {
            ReplacingFile file;
            (void)file.Open(folder.PathOf("target"));
            std::thread([&] { (void)file.Write("x", 1); }).join();
        },
        "ReplacingFile.cpp:[0-9]+: Write called on the wrong thread");
}
#endif

} // namespace
