// Settings files read with the profile rules the client's config.ini was written for.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/sys/AsciiCase.h"
#include "platform/sys/Profile.h"

namespace {

class Profile : public testing::Test
{
protected:
    void SetUp() override
    {
        path = testing::TempDir() + "profile-" + std::to_string(::getpid()) + ".ini";
        std::ofstream(path, std::ios::binary)
            << "; a comment line\r\n"
            << "[Info]\r\n"
            << "  mainWebAddress  =  http://shop.example/index.html?a=b  \r\n"
            << "title=\"  Quoted Title \"\r\n"
            << "single='x'\r\n"
            << "mismatched=\"x'\r\n"
            << "  ; key=commented\r\n"
            << "isaccepteol = 1\r\n"
            << "negative=-5\r\n"
            << "junk=12abc\r\n"
            << "empty=\r\n"
            << "mainWebAddress=second definition\r\n"
            << "[other]\r\n"
            << "title=other\r\n";
    }
    void TearDown() override { std::remove(path.c_str()); }

    std::string Get(const char* section, const char* key, const char* def = "dflt", size_t size = 256)
    {
        std::string buf(size, '#');
        unsigned n = GetPrivateProfileStringA(section, key, def, buf.data(), size, path.c_str());
        EXPECT_EQ(buf[n], '\0');
        return buf.substr(0, n);
    }

    std::string path;
};

TEST_F(Profile, ReadsValuesByTheProfileRules)
{
    EXPECT_EQ(Get("info", "MAINWEBADDRESS"), "http://shop.example/index.html?a=b"); // case, blanks, first wins
    EXPECT_EQ(Get("info", "title"), "  Quoted Title ");
    EXPECT_EQ(Get("info", "single"), "x");
    EXPECT_EQ(Get("info", "mismatched"), "\"x'");
    EXPECT_EQ(Get("info", "key"), "dflt");      // commented out
    EXPECT_EQ(Get("info", "empty"), "");        // present but empty is not the default
    EXPECT_EQ(Get("other", "title"), "other");
    EXPECT_EQ(Get("none", "title"), "dflt");
    EXPECT_EQ(Get("info", "title", "d", 6), "  Quo"); // cut to size - 1
    std::string missing = testing::TempDir() + "no-such-profile.ini";
    char buf[8];
    EXPECT_EQ(GetPrivateProfileStringA("info", "title", "d", buf, sizeof buf, missing.c_str()), 1u);
    EXPECT_STREQ(buf, "d");
}

TEST_F(Profile, ReadsIntegers)
{
    EXPECT_EQ(GetPrivateProfileIntA("info", "isaccepteol", 7, path.c_str()), 1);
    EXPECT_EQ(GetPrivateProfileIntA("info", "negative", 7, path.c_str()), -5);
    EXPECT_EQ(GetPrivateProfileIntA("info", "junk", 7, path.c_str()), 12);
    EXPECT_EQ(GetPrivateProfileIntA("info", "title", 7, path.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileIntA("info", "empty", 7, path.c_str()), 7);
    EXPECT_EQ(GetPrivateProfileIntA("info", "missing", 7, path.c_str()), 7);
}

// Names match as the engine, the packs and the publisher compare them: A-Z folded, every
// other byte as it is, whatever the locale (a locale's case rules would fold more).
TEST(AsciiCase, FoldsTheAsciiLettersAlone)
{
    struct Case
    {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"Res\\Skin.PNG", "res\\skin.png", true},
        {"@[`{", "@[`{", true},          // the bytes around A-Z and a-z stay
        {"@", "`", false},
        {"\xC3\x89", "\xC3\xA9", false}, // É and é in UTF-8: not ASCII letters
        {"abc", "abcd", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(AsciiCase::Equal(c.a, c.b), c.equal);
        EXPECT_EQ(AsciiCase::Lower(c.a) == AsciiCase::Lower(c.b), c.equal);
    }
    EXPECT_TRUE(AsciiCase::StartsWith("Content-Length: 5", "content-length:"));
    EXPECT_FALSE(AsciiCase::StartsWith("Content", "content-length:"));
}

} // namespace
