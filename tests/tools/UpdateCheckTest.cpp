// qorupdate-check from a program folder of its own, against the local HTTP server: its exit
// status, and that it never touches the working files of an updater running beside it.
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/fixtures/HttpTestServer.h"
#include "tests/fixtures/RunTool.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/updater/engine/EngineFixture.h"
#include "updater/engine/ListSignature.h"
#include "updater/engine/UpdateSettings.h"

namespace fs = std::filesystem;

namespace {

// Everything below folder: each entry's kind, permissions and a digest of its content.
std::map<std::string, std::string> Snapshot(const TempFolder& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder.Path())) {
        std::string relative = fs::relative(entry.path(), folder.Path()).string();
        std::string& shown = entries[relative];
        shown = std::to_string(static_cast<int>(entry.status().permissions()));
        shown += entry.is_regular_file() ? " file " + std::to_string(std::hash<std::string>{}(folder.Read(relative)))
                                         : " other";
    }
    return entries;
}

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

// The check only asks: with a signed release waiting, it accepts nothing on the updater's
// behalf, and the folder keeps everything as it was but the check's own working files.
TEST(UpdateCheck, ASignedCheckLeavesTheProgramFolderAsItFoundIt)
{
    HttpTestServer http;
    TempFolder program, keys;
    fs::copy_file(QORUPDATE_CHECK_PATH, program.PathOf("qorupdate-check"));
    program.Write("config.ini", "[info]\r\nupdateWebAddress=" + http.Url("") + "\r\n");
    std::string error;
    ASSERT_TRUE(ListSignature::MakeKeyPair(keys.PathOf("secret.key"), keys.PathOf("public.key"), error)) << error;
    fs::copy_file(keys.PathOf("public.key"), program.PathOf(ListSignature::kPublicKeyName));
    fs::permissions(program.PathOf(ListSignature::kPublicKeyName), fs::perms(0644));
    program.Write("direvadir.list", ListBytes({Record("a.txt", "old", 3)}));
    program.Write("a.txt", "old");

    keys.Write("filelist_000.txt", ListBytes({Record("a.txt", "new", 3)}));
    ASSERT_TRUE(ListSignature::Sign(keys.PathOf("filelist_000.txt"), keys.PathOf("secret.key"), 1000,
                                    keys.PathOf("filelist_000.txt.sig"), error)) << error;
    http.AddFile("filelist_000.txt", keys.Read("filelist_000.txt"));
    http.AddFile("filelist_000.txt.sig", keys.Read("filelist_000.txt.sig"));
    http.AddFile("a.txt", "new");

    auto before = Snapshot(program);
    EXPECT_EQ(RunTool({program.PathOf("qorupdate-check")}, program.Path()), 1);
    auto after = Snapshot(program);
    after.erase("qorupdate-check.ini");
    after.erase("qorupdate-check.html");
    EXPECT_EQ(after, before);
    EXPECT_EQ(http.RequestCount("/filelist_000.txt.sig"), 1); // the list was verified, not skipped
}

// The address is read as the updater reads it: up to the common limit whole, and a longer one
// refused rather than cut into another address.
TEST(UpdateCheck, AnAddressIsUsedWholeOrNotAtAll)
{
    HttpTestServer http;
    TempFolder program;
    fs::copy_file(QORUPDATE_CHECK_PATH, program.PathOf("qorupdate-check"));
    const std::string check = program.PathOf("qorupdate-check");
    const std::string root = http.Url("/");
    ASSERT_LT(root.size(), 100u);
    for (size_t length : {UpdateSettings::kMaxValue, UpdateSettings::kMaxValue + 1}) {
        SCOPED_TRACE(length);
        const std::string folder(length - root.size(), 'r');
        http.AddFile(folder + "/filelist_000.txt", ListBytes({Record("a.txt", "s", 3)}));
        program.Write("config.ini", "[info]\r\nupdateWebAddress=" + root + folder + "\r\n");
        const int before = static_cast<int>(http.Requests().size());
        const int rc = RunTool({check}, program.Path());
        if (length == UpdateSettings::kMaxValue) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(http.RequestCount("/" + folder + "/filelist_000.txt"), 1);
        } else {
            EXPECT_EQ(rc, 2);
            EXPECT_EQ(static_cast<int>(http.Requests().size()), before); // nothing asked of any address
        }
    }
}

} // namespace
