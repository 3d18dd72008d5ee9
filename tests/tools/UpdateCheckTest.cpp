// qorupdate-check from a program folder of its own, against the local HTTP server: its exit
// status, and that it never touches the working files of an updater running beside it.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/fixtures/HttpTestServer.h"
#include "tests/fixtures/RunTool.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/updater/engine/EngineFixture.h"

namespace fs = std::filesystem;

namespace {

TEST(UpdateCheck, AnswersWithoutTouchingARunningUpdatersFiles)
{
    HttpTestServer http;
    TempFolder program;
    fs::copy_file(QORUPDATE_CHECK_PATH, program.PathOf("qorupdate-check"));
    program.Write("config.ini", "[info]\r\nupdateWebAddress=" + http.Url("") + "\r\n");
    // What an updater in the middle of a run has in the folder.
    program.Write("direvadir.ini", "the running updater's configuration");
    program.Write("direvadir.html", "the running updater's list");
    auto unchanged = [&] {
        EXPECT_EQ(program.Read("direvadir.ini"), "the running updater's configuration");
        EXPECT_EQ(program.Read("direvadir.html"), "the running updater's list");
    };

    std::vector<CFileDesc> records{Record("a.txt", "s", 3)};
    http.AddFile("a.txt", "aaa");
    http.AddFile("filelist_000.txt", ListBytes(records));
    const std::string check = program.PathOf("qorupdate-check");
    EXPECT_EQ(RunTool({check}, program.Path()), 1); // an update is available
    unchanged();

    program.Write("direvadir.list", ListBytes(records));
    EXPECT_EQ(RunTool({check}, program.Path()), 0); // up to date
    unchanged();

    http.AddFile("filelist_000.txt", "");
    EXPECT_EQ(RunTool({check}, program.Path()), 2); // the list cannot be read
    unchanged();
    EXPECT_FALSE(fs::exists(program.PathOf("qorupdate-check.ini")));
    EXPECT_FALSE(fs::exists(program.PathOf("qorupdate-check.html")));
}

} // namespace
