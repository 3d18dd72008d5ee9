// What a program keeps per user: the start-up lock in the per-user folder and the per-user
// settings file. Each test points the folders at a temporary one of its own.
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/sys/SingleInstanceLock.h"
#include "platform/sys/UserRuntimeFolder.h"
#include "platform/sys/UserSettings.h"
#include "tests/fixtures/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(SingleInstanceLock, OneHolderAtATimeAlsoAcrossProcesses)
{
    TempFolder runtime;
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    {
        SingleInstanceLock first("QorWebClient");
        ASSERT_TRUE(first.IsHeld());
        EXPECT_FALSE(SingleInstanceLock("QorWebClient").IsHeld());
        EXPECT_TRUE(SingleInstanceLock("QorUpdate").IsHeld()); // another name, another lock
        pid_t child = fork();
        if (child == 0)
            _exit(SingleInstanceLock("QorWebClient").IsHeld() ? 1 : 0);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "another process got the held lock";
    }
    EXPECT_TRUE(SingleInstanceLock("QorWebClient").IsHeld()); // free again once the holder goes
    // The folder is the user's alone.
    EXPECT_EQ(fs::status(runtime.PathOf("qorweb")).permissions() & fs::perms::all, fs::perms::owner_all);

    // A folder others may enter is not used: no lock is held there.
    fs::permissions(runtime.PathOf("qorweb"), fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    EXPECT_EQ(UserRuntimeFolder::Path(), "");
    EXPECT_FALSE(SingleInstanceLock("QorWebClient").IsHeld());
}

TEST(UserSettings, DefaultsWritesAndKeepsOtherKeys)
{
    // The settings folder is taken from XDG_CONFIG_HOME once per process: set before first use.
    TempFolder config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    UserSettings look("VU_Zezavaz");
    EXPECT_EQ(look.GetInt("ApplicationLook", 214), 214);
    ASSERT_TRUE(look.WriteInt("ApplicationLook", 216));
    ASSERT_TRUE(look.WriteInt("Other", 7));
    EXPECT_EQ(look.GetInt("ApplicationLook", 214), 216);
    EXPECT_EQ(look.GetInt("Other", 0), 7);
    EXPECT_EQ(UserSettings("QorUpdate").GetInt("ApplicationLook", 214), 214); // per program
    EXPECT_EQ(look.FilePath(), config.PathOf("qorweb/VU_Zezavaz.conf"));

    config.Write("qorweb/VU_Zezavaz.conf", "[Settings]\nApplicationLook=not a number\n");
    EXPECT_EQ(look.GetInt("ApplicationLook", 214), 214);

    // A FIFO in the file's place gives the default at once instead of holding up the start.
    const std::string path = look.FilePath();
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { return look.GetInt("ApplicationLook", 214); });
    if (read.wait_for(5s) != std::future_status::ready) {
        close(open(path.c_str(), O_WRONLY)); // lets the waiting read go on
        read.wait();
        fs::remove(path);
        FAIL() << "reading the settings waits on a FIFO";
    }
    EXPECT_EQ(read.get(), 214);
    ASSERT_TRUE(look.WriteInt("ApplicationLook", 215)); // a regular file takes its place
    EXPECT_EQ(look.GetInt("ApplicationLook", 214), 215);
}

} // namespace
