// The endpoint's info file: what one program writes, another must read back exactly, and a
// file that is cut short, padded or forged must not be taken for a window.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ipc/EndpointInfo.h"
#include "tests/fixtures/TempFolder.h"

namespace {

using namespace std::string_literals;

TEST(EndpointInfo, NamesAndCaptionsOfAnyBytesComeBackExactly)
{
    struct Case
    {
        std::string className;
        std::string caption;
    } cases[] = {
        {"", ""},
        {"QorWebClient", "ZQ_DownLoad"},
        {"line\nbreaks\n", "\n"},
        {"caption 3\nabc", "class 1\nx\n"}, // looks like the fields themselves
        {"nul\0inside"s, "下载"},
        {std::string(70000, 'c'), std::string(1, '\xff')},
    };
    for (const Case& c : cases) {
        std::string text = EndpointInfo::Encode(c.className, c.caption);
        std::string className = "old", caption = "old";
        ASSERT_TRUE(EndpointInfo::Decode(text, className, caption)) << text.substr(0, 60);
        EXPECT_EQ(className, c.className);
        EXPECT_EQ(caption, c.caption);
        // Cut short anywhere, or with anything after it, it is no info at all.
        for (size_t n = 0; n < text.size(); n += (n < 200 ? 1 : 997))
            EXPECT_FALSE(EndpointInfo::Decode(text.substr(0, n), className, caption)) << n;
        EXPECT_FALSE(EndpointInfo::Decode(text + "\n", className, caption));
    }
}

TEST(EndpointInfo, MalformedTextIsRefused)
{
    const std::string head = "qorweb-window 1\n";
    const char* const cases[] = {
        "qorweb-window 2\nclass 1\nA\ncaption 1\nB\n",
        "class 1\nA\ncaption 1\nB\n",
        "qorweb-window 1\ncaption 1\nB\nclass 1\nA\n",  // fields swapped
        "qorweb-window 1\nclass 1\nA\n",                // no caption
        "qorweb-window 1\nclass 2\nA\ncaption 1\nB\n",  // length too long for its line
        "qorweb-window 1\nclass 0\nA\ncaption 1\nB\n",  // too short
        "qorweb-window 1\nclass \nA\ncaption 1\nB\n",   // no length
        "qorweb-window 1\nclass 1x\nA\ncaption 1\nB\n", // not a number
        "qorweb-window 1\nclass -1\nA\ncaption 1\nB\n",
        "qorweb-window 1\nclass 0000000001\nA\ncaption 1\nB\n", // ten digits
        "qorweb-window 1\nclass 99999999999999999999\nA\ncaption 1\nB\n",
        "qorweb-window 1\nclass 1\nA-caption 1\nB\n",    // no newline after the bytes
        "qorweb-window 1\nclass  1\nA\ncaption 1\nB\n",  // two spaces
    };
    for (const char* text : cases) {
        std::string className, caption;
        EXPECT_FALSE(EndpointInfo::Decode(text, className, caption)) << text;
    }
    std::string className, caption;
    EXPECT_TRUE(EndpointInfo::Decode(head + "class 000000001\nA\ncaption 1\nB\n", className, caption));
    EXPECT_EQ(className, "A");
}

TEST(EndpointInfo, PidOfName)
{
    struct Case
    {
        const char* name;
        pid_t pid;
    } cases[] = {
        {"w1234-1-0badf00d.info", 1234},
        {"w7-2-00000000.sock", 7},
        {"w1234-1-0badf00d.info.tmp", 1234},
        {"w0-1-x.info", 0},
        {"w-5-1-x.info", 0},
        {"w12a-1-x.info", 0},
        {"w1234.info", 0},
        {"x1234-1-x.info", 0},
        {"w", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndpointInfo::PidOfName(c.name), c.pid) << c.name;

    // New names carry this process's pid and never repeat.
    std::string a = EndpointInfo::NewBase("/f"), b = EndpointInfo::NewBase("/f");
    EXPECT_NE(a, b);
    EXPECT_EQ(EndpointInfo::PidOfName(a.substr(3)), getpid()) << a;
}

TEST(EndpointInfo, WrittenFileIsReadBackAndOnlyARegularFileCounts)
{
    TempFolder folder;
    const std::string info = folder.PathOf("w1-1-1.info");
    ASSERT_TRUE(EndpointInfo::Write(info, "Qor", "first"));
    ASSERT_TRUE(EndpointInfo::Write(info, "Qor", "second"));
    std::string className, caption;
    ASSERT_TRUE(EndpointInfo::Read(info, className, caption));
    EXPECT_EQ(caption, "second");
    using Files = std::filesystem::directory_iterator;
    EXPECT_EQ(std::distance(Files(folder.Path()), Files()), 1); // no temporary file left

    // A link to a good info, a folder, a missing file and an oversized one are not read.
    std::filesystem::create_symlink(info, folder.PathOf("link.info"));
    EXPECT_FALSE(EndpointInfo::Read(folder.PathOf("link.info"), className, caption));
    std::filesystem::create_directory(folder.PathOf("dir.info"));
    EXPECT_FALSE(EndpointInfo::Read(folder.PathOf("dir.info"), className, caption));
    EXPECT_FALSE(EndpointInfo::Read(folder.PathOf("none.info"), className, caption));
    const std::string huge(300 * 1024, 'x');
    folder.Write("huge.info", EndpointInfo::Encode("Qor", huge));
    EXPECT_FALSE(EndpointInfo::Read(folder.PathOf("huge.info"), className, caption));
}

} // namespace
