// The engine's configuration reader: words, sections, keys and the odd lines it must take.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "updater/engine/CCfgFile.h"
#include "updater/engine/CCfgLine.h"
#include "updater/engine/CNameTable.h"

namespace {

std::string WriteTemp(const std::string& content)
{
    static int counter = 0;
    std::string path = testing::TempDir() + "cfg-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".ini";
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

struct LookupCase
{
    const char* what;
    std::string content;
    const char* section;
    std::string key;
    std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.what;
}

class CfgLookup : public testing::TestWithParam<LookupCase>
{
};

TEST_P(CfgLookup, GivesTheExpectedValue)
{
    const LookupCase& c = GetParam();
    std::string path = WriteTemp(c.content);
    CCfgFile cfg;
    ASSERT_TRUE(cfg.Load(path.c_str()));
    cfg.SetSection(cfg.FindSection(c.section));
    EXPECT_EQ(cfg.GetString(c.key.c_str()), c.expected) << c.what;
    std::remove(path.c_str());
}

const std::string kLong(1021, 'x');

INSTANTIATE_TEST_SUITE_P(
    Reader, CfgLookup,
    testing::Values(
        LookupCase{"key=value", "[main]\nkey=value\n", "main", "key", "value"},
        LookupCase{"blanks around =", "[main]\nkey = value\n", "main", "key", "value"},
        LookupCase{"tabs before = and CR LF end", "[main]\r\nkey\t\t=value\r\n", "main", "key", "value"},
        LookupCase{"value with a blank gives its first word", "[main]\nurl=http://h/p more text\n", "main", "url", "http://h/p"},
        LookupCase{"second = cuts the value", "[main]\nk=a=b\n", "main", "k", "a"},
        LookupCase{"nothing after =", "[main]\nk=\n", "main", "k", ""},
        LookupCase{"semicolon line is a key", "[main]\n;c=1\n", "main", ";c", "1"},
        LookupCase{"number sign line is a key", "[main]\n#c=2\n", "main", "#c", "2"},
        LookupCase{"upper-case header, lower-case lookup", "[MAIN]\nk=v\n", "main", "k", "v"},
        LookupCase{"lower-case header, upper-case lookup", "[http]\nk=v\n", "HTTP", "k", "v"},
        LookupCase{"keys ignore ASCII case", "[main]\nUrlRoot=v\n", "main", "URLROOT", "v"},
        LookupCase{"header with blanks inside is the key [", "[main]\n[ sec ]\n", "main", "[", "sec"},
        LookupCase{"header followed by more words", "[other] extra words\nk=v\n", "other", "k", "v"},
        LookupCase{"[] is a section with an empty name", "[]\nk=v\n", "", "k", "v"},
        LookupCase{"first definition of a key wins", "[main]\nk=first\nk=second\n", "main", "k", "first"},
        LookupCase{"repeated section stays the first", "[main]\na=1\n[Main]\nb=2\n", "main", "b", ""},
        LookupCase{"repeated section keeps first keys", "[main]\na=1\n[Main]\nb=2\n", "main", "a", "1"},
        LookupCase{"lines before the first header are unreachable", "k=v\n[main]\n", "main", "k", ""},
        LookupCase{"blank and control-byte lines are ignored", "[main]\n\n \t\x01\x02\r\nk=v\n", "main", "k", "v"},
        LookupCase{"a long line arrives in 1023-byte parts", "[main]\nk=" + kLong + "tail\n", "main", "k", kLong},
        LookupCase{"the rest of a long line is a line of its own", "[main]\nk=" + kLong + "tail more\n", "main", "tail", "more"},
        LookupCase{"header word over 255 bytes is a key", "[main]\n[" + std::string(300, 'a') + "] v\n", "main",
                   "[" + std::string(300, 'a') + "]", "v"},
        LookupCase{"non-ASCII bytes must match exactly", "[main]\n\xC4x=1\n", "main", "\xE4x", ""},
        LookupCase{"double-byte characters are word bytes", "[main]\nk=\xE4\xB8\xAD\xE6\x96\x87 x\n", "main", "k", "\xE4\xB8\xAD\xE6\x96\x87"},
        LookupCase{"no current section", "[main]\nk=v\n", "none", "k", ""}),
    [](const testing::TestParamInfo<LookupCase>& info) { return "Case" + std::to_string(info.index); });

TEST(CfgFile, LoadSelectsMainAndReadsIntegers)
{
    std::string path = WriteTemp("[other]\nn=9\n[main]\nn= -12abc\np=+7\nz=abc\n");
    CCfgFile cfg;
    ASSERT_TRUE(cfg.Load(path.c_str()));
    EXPECT_EQ(cfg.GetInt("n"), -12); // current section is "main" after loading
    EXPECT_EQ(cfg.GetInt("p"), 7);
    EXPECT_EQ(cfg.GetInt("z"), 0);
    EXPECT_EQ(cfg.GetInt("missing"), 0);
    std::remove(path.c_str());
}

TEST(CfgFile, MissingFileLeavesAnEmptyReader)
{
    CCfgFile cfg;
    EXPECT_FALSE(cfg.Load((testing::TempDir() + "no-such-dir/none.ini").c_str()));
    EXPECT_EQ(cfg.FindSection("main"), nullptr);
    EXPECT_STREQ(cfg.GetString("k"), "");
}

TEST(CfgFile, BinaryAndHugeInputNeverCrashes)
{
    std::mt19937 rng(7);
    std::string junk;
    for (int i = 0; i < 200000; ++i)
        junk += static_cast<char>(rng() & 0xFF);
    junk += "\n[main]\n" + std::string(100000, 'k') + "\nk=v\n";
    std::string path = WriteTemp(junk);
    CCfgFile cfg;
    ASSERT_TRUE(cfg.Load(path.c_str()));
    cfg.SetSection(cfg.FindSection("main"));
    EXPECT_STREQ(cfg.GetString("k"), "v");
    std::remove(path.c_str());
}

TEST(CfgLine, SplitsOnEveryByteUpToBlankAndKeepsAtMost32Words)
{
    CCfgLine line;
    std::string text = "a\x7f" "b\tc";
    for (int i = 0; i < 40; ++i)
        text += " w" + std::to_string(i);
    EXPECT_EQ(line.Split(text.c_str()), 32);
    EXPECT_STREQ(line.GetWord(0), "a\x7f" "b"); // 0x7F is a word byte
    EXPECT_STREQ(line.GetWord(1), "c");
    EXPECT_STREQ(line.GetWord(31), "w29");
    EXPECT_STREQ(line.GetWord(32), "");
    EXPECT_EQ(line.GetLength(), static_cast<int32_t>(text.size()));
}

TEST(NameTable, BucketKeyFoldsCaseAndSignExtendsHighBytes)
{
    // "Ab" -> bytes 97, 98: sum 195, xor 3, length 2.
    EXPECT_EQ(CNameTable<int>::BucketKey("Ab"), ((2u * 256u) | 3u) * 65536u | 195u);
    EXPECT_EQ(CNameTable<int>::BucketKey("aB"), CNameTable<int>::BucketKey("Ab"));
    // 0xFF counts as -1 in both the sum and the accumulator.
    EXPECT_EQ(CNameTable<int>::BucketKey("\xFF"), 0xFFFFFFFFu);
    EXPECT_EQ(CNameTable<int>::BucketKey(""), 0u);
}

TEST(NameTable, FindsIgnoringAsciiCaseAndRefusesDuplicates)
{
    int one = 1, two = 2, three = 3;
    CNameTable<int> table;
    EXPECT_TRUE(table.Insert("Data\\Ui.PAQ", &one));
    EXPECT_FALSE(table.Insert("data\\ui.paq", &two));
    EXPECT_TRUE(table.Insert("\xC4", &two));
    EXPECT_TRUE(table.Insert("\xE4", &three)); // non-ASCII case is not folded
    EXPECT_EQ(table.Find("DATA\\UI.paq"), &one);
    EXPECT_EQ(table.Find("\xE4"), &three);
    EXPECT_EQ(table.Find("data"), nullptr);
    table.Clear();
    EXPECT_EQ(table.Find("data\\ui.paq"), nullptr);

    CNameTable<int> withDuplicates(true);
    EXPECT_TRUE(withDuplicates.Insert("a", &one));
    EXPECT_TRUE(withDuplicates.Insert("A", &two));
    EXPECT_EQ(withDuplicates.Find("a"), &one);
}

} // namespace
