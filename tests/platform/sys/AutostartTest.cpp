// The autostart entry: where it goes, that the desktop reads back exactly the program's path
// from it (and desktop-file-validate accepts it), that each start replaces it, and that a
// folder it cannot write gives no entry and no message. Each test points $XDG_CONFIG_DIRS at
// a temporary folder, never at the system's.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/sys/Autostart.h"
#include "tests/fixtures/RunTool.h"
#include "tests/fixtures/TempFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(Autostart, FolderIsTheFirstAbsoluteConfigFolder)
{
    struct Case
    {
        const char* dirs; // null: unset
        const char* folder;
    } cases[] = {
        {nullptr, "/etc/xdg/autostart"},
        {"", "/etc/xdg/autostart"},
        {"/opt/a:/opt/b", "/opt/a/autostart"},
        {"relative:/opt/b", "/opt/b/autostart"},
        {"::/opt/c", "/opt/c/autostart"},
    };
    for (const Case& c : cases) {
        if (c.dirs)
            setenv("XDG_CONFIG_DIRS", c.dirs, 1);
        else
            unsetenv("XDG_CONFIG_DIRS");
        EXPECT_EQ(Autostart::Folder(), c.folder) << (c.dirs ? c.dirs : "(unset)");
    }
}

TEST(Autostart, EntryStartsExactlyTheProgramAndIsReplacedAtEachStart)
{
    TempFolder config;
    setenv("XDG_CONFIG_DIRS", (config.Path() + ":/etc/xdg").c_str(), 1);
    const std::string entry = config.PathOf("autostart/QorWebClient.desktop");
    // Paths with the characters that quoting and escaping must carry through.
    for (std::string program : {"/opt/qor/QorWebClient", "/opt/Qor Web/客户端/QorWebClient",
                                "/opt/a\"b/$HOME/`x`/QorWebClient", "/opt/back\\slash/100%/QorWebClient",
                                "/opt/semi;colon&amp/QorWebClient"}) {
        ASSERT_TRUE(Autostart::Register("QorWebClient", program)) << program;
        std::string out;
        EXPECT_EQ(RunTool({"desktop-file-validate", entry}, ".", &out), 0) << program << "\n" << out;
        EXPECT_EQ(out, "") << program;
        // Read back as the desktop does: the key file's string escapes, "%%" a literal "%",
        // then the quoting rules (those of the shell's double quotes).
        GKeyFile* keys = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr)) << program;
        gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
        gchar* folder = g_key_file_get_string(keys, "Desktop Entry", "Path", nullptr);
        std::string command = exec ? exec : "";
        for (size_t at = command.find("%%"); at != std::string::npos; at = command.find("%%", at + 1))
            command.erase(at, 1);
        gchar** argv = nullptr;
        gint argc = 0;
        ASSERT_TRUE(g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) << command;
        EXPECT_EQ(argc, 1) << program;
        EXPECT_EQ(std::string(argv[0]), program);
        EXPECT_EQ(std::string(folder ? folder : ""), fs::path(program).parent_path().string());
        g_strfreev(argv);
        g_free(exec);
        g_free(folder);
        g_key_file_free(keys);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(config.PathOf("autostart")), fs::directory_iterator()), 1);
}

TEST(Autostart, NoRightsToWriteGiveNoEntryAndNoMessage)
{
    TempFolder config;
    config.Write("file", "not a folder");
    // A folder that cannot be made (even by root): it would lie inside a file.
    setenv("XDG_CONFIG_DIRS", config.PathOf("file/xdg").c_str(), 1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Autostart::Register("QorWebClient", "/opt/qor/QorWebClient"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The reason goes to the diagnostics only, which GLib writes with its debug log on.
    setenv("G_MESSAGES_DEBUG", "all", 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Autostart::Register("QorWebClient", "/opt/qor/QorWebClient"));
    const std::string log = testing::internal::GetCapturedStdout();
    unsetenv("G_MESSAGES_DEBUG");
    EXPECT_NE(log.find(config.PathOf("file") + ": File exists"), std::string::npos) << log;

    // An entry in the way that is a folder: the old one stays, nothing is left beside it.
    setenv("XDG_CONFIG_DIRS", config.Path().c_str(), 1);
    fs::create_directories(config.PathOf("autostart/QorWebClient.desktop"));
    EXPECT_FALSE(Autostart::Register("QorWebClient", "/opt/qor/QorWebClient"));
    EXPECT_TRUE(fs::is_directory(config.PathOf("autostart/QorWebClient.desktop")));
    EXPECT_EQ(std::distance(fs::directory_iterator(config.PathOf("autostart")), fs::directory_iterator()), 1);
}

} // namespace
