// Zip packs against real archives: packs made and checked with the Info-ZIP tools, and the
// pack password table.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/fixtures/RunTool.h"
#include "updater/transport/CPackTable.h"
#include "updater/transport/LibInterface.h"

namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes; a missing file gives an empty string.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // trunc makes shorter content replace a longer file entirely.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Text that deflates well but not to nothing, so that entry data is a few hundred bytes.
std::string SampleText(int seed, size_t size)
{
    std::string s;
    // Each seed gives its own start; the linear congruential step then picks words from word0 to
    // word49, so the small vocabulary repeats and deflates well.
    unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1u;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        s += "word" + std::to_string((x >> 16) % 50) + ' ';
    }
    // The loop may pass size by part of a word; resize makes the length exact.
    s.resize(size);
    return s;
}

// One entry as the Info-ZIP lister shows it.
struct ListedEntry
{
    std::string name;
    std::string method;  // "defX": deflated at the highest level, "stor": stored, ...
    bool encrypted = false;
    std::string time;    // yyyymmdd.hhmmss
};

// The entries of an archive in archive order, from "unzip -Z -T"; empty when it cannot be listed.
std::vector<ListedEntry> ListEntries(const std::string& archive)
{
    std::string text;
    std::vector<ListedEntry> entries;
    // The lister runs from "/" with its output captured in text; a nonzero exit status yields the
    // empty list.
    if (RunTool({"unzip", "-Z", "-T", archive}, "/", &text) != 0)
        return entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        // Only lines with eight columns whose seventh is a 15-character yyyymmdd.hhmmss time are
        // entries; header and summary lines fail this, and so would a name containing spaces.
        if (w.size() != 8 || w[6].size() != 15 || w[6][8] != '.')
            continue;
        ListedEntry e;
        e.name = w[7];
        e.method = w[5];
        // The first letter of the type column (t/b) is upper case for an encrypted entry.
        e.encrypted = !w[4].empty() && std::isupper(static_cast<unsigned char>(w[4][0]));
        e.time = w[6];
        entries.push_back(e);
    }
    return entries;
}

std::vector<std::string> NamesOf(const std::vector<ListedEntry>& entries)
{
    std::vector<std::string> names;
    for (const ListedEntry& e : entries)
        names.push_back(e.name);
    return names;
}

class PackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces XXXXXX in place, so pattern becomes the path of the folder it created.
        std::string pattern = (fs::temp_directory_path() / "packtest-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        pack = dir + "/sound.paq";
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(dir, ec);
    }

    struct SourceFile
    {
        std::string name;
        std::string bytes;
        bool stored;
    };

    // Builds a pack with the Info-ZIP tool, one file at a time so that each may be stored or
    // deflated; the source files are removed afterwards.
    void MakePackWithZip(const std::string& password, const std::vector<SourceFile>& files)
    {
        for (const SourceFile& f : files) {
            WriteBytes(dir + "/" + f.name, f.bytes);
            // Each call adds one file to the same pack, so files keep the given order; -P encrypts
            // with the password, -X leaves out extra file attributes, and -0 stores without
            // compressing.
            std::vector<std::string> args = {"zip", "-q", "-X", "-P", password};
            if (f.stored)
                args.push_back("-0");
            args.push_back(pack);
            args.push_back(f.name);
            // Running in dir keeps the names inside the archive relative.
            ASSERT_EQ(RunTool(args, dir), 0) << "zip failed for " << f.name;
            fs::remove(dir + "/" + f.name);
        }
    }

    // Builds a pack through our own calls, holding the given entries.
    void MakePackWithUs(const std::string& password, const std::vector<SourceFile>& files)
    {
        // The calls run in a fixed order: OpenZip, AddZipFile for each entry, RebuildZip, then
        // CloseZip, whose flag says whether the rebuilt archive replaces the pack.
        CPackRecord* nZip = OpenZip(pack.c_str(), password.c_str());
        ASSERT_NE(nZip, nullptr);
        for (const SourceFile& f : files)
            AddZipFile(nZip, f.name.c_str(), f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
        bool rebuilt = RebuildZip(nZip);
        // CloseZip comes before the assertion so the record is released even when the rebuild
        // fails.
        CloseZip(nZip, rebuilt);
        ASSERT_TRUE(rebuilt);
    }

    // Extracts one entry with the Info-ZIP tool; the exit status, the bytes in *out.
    int Extract(const std::string& password, const std::string& name, std::string* out) const
    {
        // -p writes the entry to standard output, which RunTool collects in out; a wrong password
        // gives a nonzero status.
        return RunTool({"unzip", "-p", "-P", password, pack, name}, dir, out);
    }

    // Sets the pack's last-write time to the given local time.
    void SetPackTime(int year, int month, int day, int hour, int minute, int second) const
    {
        struct tm t = {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        // A tm_isdst of -1 lets mktime decide on daylight time, so the file reads back as the
        // given local wall-clock time.
        t.tm_isdst = -1;
        // Access and modification times get the same value.
        timespec times[2] = {{std::mktime(&t), 0}, {std::mktime(&t), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, pack.c_str(), times, 0), 0);
    }

    // The rebuild writes to the pack path with "zip" appended, for example sound.paqzip; this
    // reports whether that file still exists.
    bool RebuiltLeftBehind() const { return fs::exists(pack + "zip"); }

    std::string dir;
    std::string pack;
};

TEST_F(PackTest, NewEntryReplacesOldOneOfAnyCaseAndComesLast)
{
    const std::string oldA = SampleText(1, 600), oldB = SampleText(2, 700), newA = "the new a", newC = "new C";
    MakePackWithZip("right", {{"A", oldA, false}, {"B", oldB, false}, {"c", "old c", false}});

    CPackRecord* nZip = OpenZip(pack.c_str(), "right");
    ASSERT_NE(nZip, nullptr);
    // "a" and "C" replace the old "A" and "c", so the kept "B" comes first and the new entries
    // follow in the order they were added.
    AddZipFile(nZip, "a", newA.data(), static_cast<uint32_t>(newA.size()));
    AddZipFile(nZip, "C", newC.data(), static_cast<uint32_t>(newC.size()));
    bool rebuilt = RebuildZip(nZip);
    EXPECT_TRUE(RebuiltLeftBehind()) << "the rebuilt archive is written beside the pack first";
    CloseZip(nZip, rebuilt);
    ASSERT_TRUE(rebuilt);

    EXPECT_EQ(NamesOf(ListEntries(pack)), (std::vector<std::string>{"B", "a", "C"}));
    EXPECT_FALSE(RebuiltLeftBehind());
    std::string bytes;
    EXPECT_EQ(Extract("right", "B", &bytes), 0);
    EXPECT_EQ(bytes, oldB);
    EXPECT_EQ(Extract("right", "a", &bytes), 0);
    EXPECT_EQ(bytes, newA);
    EXPECT_EQ(Extract("right", "C", &bytes), 0);
    EXPECT_EQ(bytes, newC);
    // A wrong password fails for the kept entry and the new one alike, so the rebuilt pack
    // encrypts every entry with the pack's password.
    EXPECT_NE(Extract("wrong", "a", &bytes), 0);
    EXPECT_NE(Extract("wrong", "B", &bytes), 0);
}

TEST_F(PackTest, MissingPackIsCreatedFromNewEntriesInOrderAdded)
{
    const std::string one = SampleText(3, 5000), two = "2", again = "second two";
    CPackRecord* nZip = OpenZip(pack.c_str(), "right");
    ASSERT_NE(nZip, nullptr);
    AddZipFile(nZip, "data/one.txt", one.data(), static_cast<uint32_t>(one.size()));
    AddZipFile(nZip, "two", two.data(), static_cast<uint32_t>(two.size()));
    // A name repeated among the new entries is not merged: both copies of "two" are written, where
    // an old entry of the same name would have been replaced.
    AddZipFile(nZip, "two", again.data(), static_cast<uint32_t>(again.size()));
    bool rebuilt = RebuildZip(nZip);
    CloseZip(nZip, rebuilt);
    ASSERT_TRUE(rebuilt);

    std::vector<ListedEntry> entries = ListEntries(pack);
    EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"data/one.txt", "two", "two"}));
    for (const ListedEntry& e : entries) {
        EXPECT_EQ(e.method, "defX") << e.name;
        EXPECT_TRUE(e.encrypted) << e.name;
    }
    std::string bytes;
    EXPECT_EQ(Extract("right", "data/one.txt", &bytes), 0);
    EXPECT_EQ(bytes, one);
}

TEST_F(PackTest, ForeignPackIsReadAndEveryEntryGetsPackTimeAndLevelNine)
{
    const std::string deflated = SampleText(4, 3000), stored = SampleText(5, 400), tiny = "t",
                      added = SampleText(6, 900);
    MakePackWithZip("right", {{"deflated.txt", deflated, false}, {"stored.bin", stored, true}, {"tiny", tiny, false}});
    std::vector<ListedEntry> before = ListEntries(pack);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before[1].method, "stor") << "the fixture must hold a stored entry";
    // The time is set after zip wrote the pack; the rebuild stamps every entry with it, giving
    // 20210304.050608. The second is even because zip times count in two-second steps.
    SetPackTime(2021, 3, 4, 5, 6, 8);

    CPackRecord* nZip = OpenZip(pack.c_str(), "right");
    ASSERT_NE(nZip, nullptr);
    AddZipFile(nZip, "added", added.data(), static_cast<uint32_t>(added.size()));
    bool rebuilt = RebuildZip(nZip);
    CloseZip(nZip, rebuilt);
    ASSERT_TRUE(rebuilt);

    std::vector<ListedEntry> after = ListEntries(pack);
    EXPECT_EQ(NamesOf(after), (std::vector<std::string>{"deflated.txt", "stored.bin", "tiny", "added"}));
    for (const ListedEntry& e : after) {
        EXPECT_EQ(e.method, "defX") << e.name;
        EXPECT_TRUE(e.encrypted) << e.name;
        EXPECT_EQ(e.time, "20210304.050608") << e.name;
    }
    const std::pair<std::string, std::string> expected[] = {
        {"deflated.txt", deflated}, {"stored.bin", stored}, {"tiny", tiny}, {"added", added}};
    for (const auto& [name, content] : expected) {
        std::string bytes;
        EXPECT_EQ(Extract("right", name, &bytes), 0) << name;
        EXPECT_EQ(bytes, content) << name;
    }
}

TEST_F(PackTest, BinaryPasswordOfTheShippedTableRoundTrips)
{
    CPackTable table;
    // The shipped table is loaded from the program folder; FindPassword's result for ui.paq is
    // held as a std::string.
    ASSERT_TRUE(table.Load(std::string(QOR_PROGRAM_DIR) + "/" + CPackTable::kFileName));
    const std::string password = table.FindPassword("ui.paq");
    const std::string first = SampleText(7, 2000), second = SampleText(8, 100);

    // Written by us, then read back by us while rebuilding, then by the Info-ZIP tool.
    MakePackWithUs(password, {{"first", first, false}});
    // The second call opens the pack the first one wrote, decrypts "first" while rebuilding, and
    // appends "second" after it.
    MakePackWithUs(password, {{"second", second, false}});
    EXPECT_EQ(NamesOf(ListEntries(pack)), (std::vector<std::string>{"first", "second"}));
    std::string bytes;
    EXPECT_EQ(Extract(password, "first", &bytes), 0);
    EXPECT_EQ(bytes, first);
    EXPECT_EQ(Extract(password, "second", &bytes), 0);
    EXPECT_EQ(bytes, second);

    // The old entries cannot be read with another pack's password.
    CPackRecord* nZip = OpenZip(pack.c_str(), table.FindPassword("path.paq"));
    ASSERT_NE(nZip, nullptr);
    AddZipFile(nZip, "third", "3", 1);
    EXPECT_FALSE(RebuildZip(nZip));
    CloseZip(nZip, false);
}

// Offset of the first entry's data in an archive: after its local header, name and extra field.
size_t FirstEntryDataOffset(const std::string& archive)
{
    // Reads a little-endian 16-bit field.
    auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(archive[at])) |
                                       static_cast<size_t>(static_cast<unsigned char>(archive[at + 1])) << 8; };
    // The local header has 30 fixed bytes, with the name length at offset 26 and the extra length
    // at 28; for example, a 5-byte name and an empty extra field put the data at 35.
    return 30 + u16(26) + u16(28);
}

TEST_F(PackTest, FailedRebuildLeavesPackAsItWasAndNoPartialArchive)
{
    struct Case
    {
        const char* what;
        const char* password;
        bool firstStored;
        bool corruptFirst;
    } cases[] = {
        {"wrong password", "wrong", false, false},
        {"no password for encrypted entries", "", false, false},
        {"damaged deflated entry", "right", false, true},
        {"damaged stored entry (only its CRC shows it)", "right", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(pack);
        MakePackWithZip("right", {{"first", SampleText(9, 1500), c.firstStored}, {"second", "2nd", false}});
        if (c.corruptFirst) {
            std::string bytes = ReadBytes(pack);
            // Encrypted entries begin with a 12-byte encryption header; 100 bytes past it still
            // lies inside the data of 1500 bytes of sample text.
            size_t at = FirstEntryDataOffset(bytes) + 12 + 100;  // past the encryption header
            // XOR with 0x5a always changes the byte.
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
            WriteBytes(pack, bytes);
        }
        // A stale file at the rebuild path: a failed rebuild must remove it as well as write
        // nothing complete.
        WriteBytes(pack + "zip", "left over from an interrupted run");
        // The original is read after the damage, so the comparison covers exactly the bytes
        // OpenZip saw.
        const std::string original = ReadBytes(pack);

        CPackRecord* nZip = OpenZip(pack.c_str(), c.password);
        ASSERT_NE(nZip, nullptr);
        AddZipFile(nZip, "new", "n", 1);
        EXPECT_FALSE(RebuildZip(nZip));
        EXPECT_FALSE(RebuiltLeftBehind());
        CloseZip(nZip, true);  // even asked to replace, there is nothing complete to put in place
        EXPECT_EQ(ReadBytes(pack), original);
        EXPECT_FALSE(RebuiltLeftBehind());
    }
}

TEST_F(PackTest, DamagedArchivesOpenAsNullOrAsEmptyPack)
{
    MakePackWithZip("right", {{"first", "1st", false}, {"second", "2nd", false}, {"third", "3rd", false}});
    const std::string good = ReadBytes(pack);
    // The central directory starts at the offset stored 16 bytes into its 22-byte end record.
    const size_t end = good.size() - 22;
    // The archive has no comment, so the end record is its last 22 bytes; the signature check
    // confirms this.
    ASSERT_EQ(good.compare(end, 4, "PK\x05\x06"), 0);
    // Reads a little-endian 32-bit field.
    auto u32 = [&](size_t at) {
        size_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(good[at + static_cast<size_t>(i)]);
        return v;
    };
    const size_t central = u32(end + 16);
    ASSERT_EQ(good.compare(central, 4, "PK\x01\x02"), 0);
    // The second central record is found by its signature after the first one.
    const size_t secondRecord = good.find("PK\x01\x02", central + 4);
    ASSERT_NE(secondRecord, std::string::npos);

    std::string brokenSecond = good;
    // Changing the third byte breaks the record's signature.
    brokenSecond[secondRecord + 2] = 'X';
    // An end record with every count and offset zero: a valid archive with no entries.
    std::string emptyArchive("PK\x05\x06", 4);
    emptyArchive.append(18, '\0');

    struct Case
    {
        const char* what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"second central record damaged: the walk fails", brokenSecond, false},
        {"archive without entries: an empty pack", emptyArchive, true},
        {"cut to two thirds: damaged, kept", good.substr(0, good.size() * 2 / 3), false},
        {"plain text: not a zip archive, kept", "just some text\n", false},
        {"no bytes at all: not a zip archive, kept", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(pack, c.bytes);
        CPackRecord* nZip = OpenZip(pack.c_str(), "right");
        // Only the empty archive opens; every other case returns null and leaves the file as it
        // is.
        EXPECT_EQ(nZip != nullptr, c.opens);
        if (!nZip)
            continue;
        // An empty pack: the rebuilt archive holds the new entries alone.
        AddZipFile(nZip, "new", "n", 1);
        bool rebuilt = RebuildZip(nZip);
        CloseZip(nZip, rebuilt);
        EXPECT_TRUE(rebuilt);
        EXPECT_EQ(NamesOf(ListEntries(pack)), std::vector<std::string>{"new"});
    }
}

TEST_F(PackTest, PackIsNotRewrittenWithoutReplaceOrWithoutNewEntries)
{
    MakePackWithZip("right", {{"first", "1st", false}});
    const std::string original = ReadBytes(pack);

    // Rebuilt but not replaced: the unused archive goes, the pack stays.
    CPackRecord* nZip = OpenZip(pack.c_str(), "right");
    ASSERT_NE(nZip, nullptr);
    AddZipFile(nZip, "new", "n", 1);
    EXPECT_TRUE(RebuildZip(nZip));
    CloseZip(nZip, false);
    EXPECT_EQ(ReadBytes(pack), original);
    EXPECT_FALSE(RebuiltLeftBehind());

    // Nothing new: nothing written, nor for a pack that does not exist.
    for (const std::string& path : {pack, dir + "/missing.paq"}) {
        nZip = OpenZip(path.c_str(), "right");
        ASSERT_NE(nZip, nullptr);
        EXPECT_FALSE(RebuildZip(nZip));
        EXPECT_FALSE(fs::exists(path + "zip"));
        CloseZip(nZip, true);
    }
    EXPECT_EQ(ReadBytes(pack), original);
    EXPECT_FALSE(fs::exists(dir + "/missing.paq"));
}

TEST_F(PackTest, NamesThatDoNotFitAreRefusedNotCut)
{
    // The pack path plus "zip" must fit 259 bytes.
    ASSERT_LT(dir.size() + 1, 200u);
    // fits is dir, a slash and 256 - dir.size() - 1 letters, 256 bytes in all, so with "zip" it
    // takes 259; tooLong is 257 bytes and would take 260.
    const std::string fits = dir + "/" + std::string(256 - dir.size() - 1, 'p');
    const std::string tooLong = fits + "p";
    CPackRecord* nZip = OpenZip(fits.c_str(), "right");
    EXPECT_NE(nZip, nullptr);
    CloseZip(nZip, false);
    EXPECT_EQ(OpenZip(tooLong.c_str(), "right"), nullptr);
    // A 260-byte password is also refused at open.
    EXPECT_EQ(OpenZip(pack.c_str(), std::string(260, 'x').c_str()), nullptr);

    // An entry name over 259 bytes fails the rebuild instead of being shortened.
    nZip = OpenZip(pack.c_str(), "right");
    ASSERT_NE(nZip, nullptr);
    AddZipFile(nZip, "short", "s", 1);
    AddZipFile(nZip, std::string(260, 'n').c_str(), "n", 1);
    EXPECT_FALSE(RebuildZip(nZip));
    CloseZip(nZip, true);
    // Even with CloseZip asked to replace, the failed rebuild creates no pack where there was
    // none.
    EXPECT_FALSE(fs::exists(pack));
    EXPECT_FALSE(RebuiltLeftBehind());
}

// The pack table ---------------------------------------------------------------------------

TEST(PackTable, ShippedFileHoldsFiveDistinctPasswordsOfTheirLengths)
{
    CPackTable table;
    ASSERT_TRUE(table.Load(std::string(QOR_PROGRAM_DIR) + "/" + CPackTable::kFileName));
    // The shipped table has five rows, each with a password that no other row shares.
    EXPECT_EQ(table.GetCount(), 5u);
    const std::pair<const char*, size_t> rows[] = {
        {"sound.paq", 22}, {"texture.paq", 22}, {"ui.paq", 21}, {"Particles.paq", 22}, {"path.paq", 22}};
    std::vector<std::string> seen;
    for (const auto& [name, length] : rows) {
        const char* password = table.FindPassword(name);
        ASSERT_NE(password, nullptr) << name;
        EXPECT_EQ(std::strlen(password), length) << name;
        for (const std::string& other : seen)
            EXPECT_NE(other, password) << name;
        seen.push_back(password);
    }
    // Lookups are exact: a different case, a trailing space, a missing extension or an empty name
    // all miss.
    for (const char* name : {"UI.paq", "particles.paq", "ui.paq ", "ui", ""})
        EXPECT_EQ(table.FindPassword(name), nullptr) << name;
}

TEST(PackTable, MalformedFilesLeaveTheTableEmpty)
{
    // hex22 is 44 hex digits, 22 bytes; hex21 keeps its first 42 digits, 21 bytes, the length
    // ui.paq takes.
    const std::string hex22 = "0102030405060708090A0B0C0D0E0F101112131415FF";
    const std::string hex21 = hex22.substr(0, 42);
    // Builds a complete table that differs only in the ui.paq value, with any extra lines appended
    // after it.
    auto file = [&](const std::string& ui, const std::string& extra = "") {
        return "[packs]\nsound.paq=" + hex22 + "\ntexture.paq=" + hex22 + "\nui.paq=" + ui +
               "\nParticles.paq=" + hex22 + "\npath.paq=" + hex22 + "\n" + extra;
    };
    // The folder name carries the process id, so concurrent runs do not share a file.
    std::string dir = (fs::temp_directory_path() / ("packtable-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    const std::string path = dir + "/packs.ini";

    // A well-formed file in a looser layout loads, so the failures below are the faults'.
    const std::string loose = "\xEF\xBB\xBF; passwords\r\n[other]\r\nx=y\r\n[packs]\r\n  path.paq = " + hex22 +
                              "\r\nParticles.paq=" + hex22 + "\r\n# ui\r\nui.paq=" + hex21 + "\r\ntexture.paq=" +
                              hex22 + "\r\nsound.paq=" + hex22 + "\r\n";
    WriteBytes(path, loose);
    CPackTable table;
    ASSERT_TRUE(table.Load(path));
    ASSERT_EQ(table.GetCount(), 5u);
    EXPECT_STREQ(table.FindPassword("ui.paq"), "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15");

    // Lengths are checked per row: ui.paq takes 21 bytes, so hex22 fails for it, and
    // hex21.substr(2), 20 bytes, is one short.
    const std::pair<const char*, std::string> cases[] = {
        {"odd number of digits", file(hex21 + "1")},
        {"not hex", file(hex21.substr(0, 40) + "G1")},
        {"a zero byte", file("00" + hex21.substr(2))},
        {"one byte short", file(hex21.substr(2))},
        {"one byte long", file(hex22)},
        {"empty password", file("")},
        {"repeated key", file(hex21, "sound.paq=" + hex22 + "\n")},
        {"unknown key", file(hex21, "UI.paq=" + hex21 + "\n")},
        {"a pack missing", "[packs]\nsound.paq=" + hex22 + "\n"},
        {"key outside any section", "sound.paq=" + hex22 + "\n" + file(hex21).substr(8)},
        {"line that is not a key", file(hex21, "garbage\n")},
        {"unclosed section", file(hex21, "[other\n")},
        {"empty file", ""},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        // Each case first loads the good file, so a failed load must also drop the rows of that
        // earlier load.
        WriteBytes(path, loose);
        ASSERT_TRUE(table.Load(path));
        WriteBytes(path, content);
        EXPECT_FALSE(table.Load(path)) << "a failed load must not keep the rows of an earlier one";
        EXPECT_EQ(table.GetCount(), 0u);
        EXPECT_EQ(table.FindPassword("sound.paq"), nullptr);
    }
    // A file that cannot be opened also fails and leaves the table empty.
    EXPECT_FALSE(table.Load(dir + "/missing.ini"));
    EXPECT_EQ(table.GetCount(), 0u);
    fs::remove_all(dir);
}

} // namespace
