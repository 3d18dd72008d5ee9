// qorpublish: the lists it writes, read back record by record, and the releases it refuses.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "updater/engine/ListSignature.h"

#include "tests/fixtures/ChildProcess.h"
#include "tools/publish/ListPublisher.h"
#include "tools/publish/PublishCommand.h"
#include "updater/engine/CFileDesc.h"
#include "updater/engine/ListFile.h"

namespace fs = std::filesystem;

namespace {

// Known SHA-256 values.
constexpr const char* kShaAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kShaEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// kFox is 43 bytes long, which is why every record built from it expects a size of 43.
constexpr const char* kFox = "The quick brown fox jumps over the lazy dog";
constexpr const char* kShaFox = "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592";

// Result of one run of the publisher, whether in process or as a child program; rc keeps -1 when
// RunProgram cannot start the program or stops waiting for it.
struct Outcome
{
    int rc = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as raw bytes, so list files and the program's captured output are compared
// exactly, with no newline translation.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the record a loose file is expected to produce; r{} zeroes every field it does not set,
// because ExpectRecords compares whole records byte by byte.
CFileDesc Plain(const std::string& name, const char* stamp, int32_t size, const std::string& target)
{
    CFileDesc r{};
    ListFile::SetField(r.m_szFileName, name);
    ListFile::SetField(r.m_szStamp, stamp);
    ListFile::SetField(r.m_szTargetPath, target);
    r.m_nFileSize = size;
    return r;
}

// A packed record keeps the pack entry in the target path slot and sets the pack flag to 1; the
// tests give that entry relative to the pack folder, with forward slashes and no target prefix.
CFileDesc Packed(const std::string& name, const char* stamp, int32_t size, const std::string& packName,
                 const std::string& packPath, const std::string& entry)
{
    CFileDesc r = Plain(name, stamp, size, entry);
    r.m_nPackFlag = 1;
    ListFile::SetField(r.m_szPackName, packName);
    ListFile::SetField(r.m_szPackPath, packPath);
    return r;
}

// Used only to print readable records when a byte comparison fails.
std::string Describe(const CFileDesc& r)
{
    std::ostringstream s;
    s << "{name=" << ListFile::GetField(r.m_szFileName) << " stamp=" << ListFile::GetField(r.m_szStamp)
      << " size=" << r.m_nFileSize << " pack=" << r.m_nPackFlag << " packName=" << ListFile::GetField(r.m_szPackName)
      << " packPath=" << ListFile::GetField(r.m_szPackPath) << " target=" << ListFile::GetField(r.m_szTargetPath)
      << " extra=" << r.m_nExtra1 << "," << r.m_nExtra2 << "}";
    return s.str();
}

// Every entry below folder, with a file's content.
std::map<std::string, std::string> Contents(const std::string& folder)
{
    // Keys are paths relative to folder, so two snapshots compare equal only if no entry was
    // added, removed or changed; the "file " prefix keeps a file whose content is "folder" apart
    // from a real folder.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries[fs::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? "file " + ReadBytes(entry.path().string()) : "folder";
    return entries;
}

class QorPublishTest : public testing::Test
{
public: // the case table below reaches in through a reference
    // mkdtemp replaces the XXXXXX in place, so pattern becomes a fresh folder for each test;
    // outputs can then be written beside the release folder without landing in it.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qorpublish-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_release = m_root + "/release";
        fs::create_directories(m_release);
    }

    // The error_code overloads keep clean-up from throwing; each folder gets its owner permissions
    // back when the iterator reaches it, before increment descends into it, so folders chmod-ed to
    // 0 can still be walked and removed, and nofollow leaves link targets outside the root
    // untouched.
    void TearDown() override
    {
        std::error_code ec;
        // Cases make folders and files unreadable; give them back before removing.
        for (auto it = fs::recursive_directory_iterator(m_root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
        fs::remove_all(m_root, ec);
    }

    // Writes a file below the release folder, making its folders.
    void Put(const std::string& relative, const std::string& content) const
    {
        // Writes relative to whatever m_release is at the time, which the refusal cases reassign
        // for each case.
        fs::path path = fs::path(m_release) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // Runs the same argument parsing and publishing as the program, but in this process, with
    // stdout and stderr captured in string streams.
    static Outcome RunInProcess(const std::vector<std::string>& args)
    {
        std::ostringstream out, err;
        Outcome o;
        o.rc = PublishCommand::Run(args, out, err);
        o.out = out.str();
        o.err = err.str();
        return o;
    }

    // Reads a list file, checking that its length matches its count exactly.
    static std::vector<CFileDesc> ReadList(const std::string& path)
    {
        // A list is 4 bytes followed by whole records with nothing after them, so six records must
        // take exactly 4 + 6 * sizeof(CFileDesc) bytes.
        std::vector<CFileDesc> records;
        EXPECT_TRUE(ListFile::Read(path, records)) << path;
        EXPECT_EQ(ReadBytes(path).size(), 4 + records.size() * sizeof(CFileDesc));
        return records;
    }

    static void ExpectRecords(const std::vector<CFileDesc>& actual, const std::vector<CFileDesc>& expected)
    {
        // ASSERT stops the test on a count mismatch, before the loop could index past the end of
        // actual.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            // Whole records: every byte after a field's text and every unused field is zero.
            EXPECT_EQ(std::memcmp(&actual[i], &expected[i], sizeof(CFileDesc)), 0)
                << "record " << i << "\n  got  " << Describe(actual[i]) << "\n  want " << Describe(expected[i]);
    }

    // The test's own temporary folder; TearDown removes it with everything in it.
    std::string m_root;
    // Release folder being published; RefusedInputsWriteNothing points it at a fresh folder for
    // each case.
    std::string m_release;
};

TEST_F(QorPublishTest, ReleaseReadsBackRecordByRecord)
{
    // Two "abc" files and two empty ones, spread over nested folders, some inside the snd pack
    // folder and some outside it.
    Put("readme.txt", "abc");
    Put("bin/empty.dat", "");
    Put("bin/deep/fox.txt", kFox);
    Put("snd/ui/click.wav", "abc");
    Put("snd/top.wav", "");
    // A link to a regular file is published with the content it points at.
    std::ofstream(m_root + "/outside.txt", std::ios::binary) << kFox;
    // The link's target lies outside the release folder and is not itself a record.
    fs::create_symlink(m_root + "/outside.txt", m_release + "/link.txt");

    // The list lies inside the release; the second run finds it there and must leave it out.
    std::string list = m_release + "/filelist_000.txt";
    std::vector<std::string> args = {"--target-prefix", "ZQ_Temp\\", "--pack", "snd=sound.paq,res/sound.paq",
                                     m_release, list};
    Outcome first = RunInProcess(args);
    ASSERT_EQ(first.rc, 0) << first.err;
    std::string firstBytes = ReadBytes(list);
    // On the second run the first list lies inside the release; identical bytes and a count of 6
    // rather than 7 show it was skipped.
    Outcome second = RunInProcess(args);
    ASSERT_EQ(second.rc, 0) << second.err;
    EXPECT_EQ(ReadBytes(list), firstBytes);
    EXPECT_EQ(second.err, "");
    // Six files (readme, empty, fox, click, top, link), two of them under snd; the bytes are 3
    // (readme) + 43 (fox) + 43 (link) + 3 (click) = 92, the empty files adding nothing.
    EXPECT_EQ(second.out, "published 6 files (2 in packs), " + std::to_string(3 + 43 + 43 + 3) + " bytes, to " + list + "\n");

    // Sorted by the path below the release folder.
    ExpectRecords(ReadList(list), {
        Plain("bin\\deep\\fox.txt", kShaFox, 43, "ZQ_Temp\\bin\\deep\\fox.txt"),
        Plain("bin\\empty.dat", kShaEmpty, 0, "ZQ_Temp\\bin\\empty.dat"),
        Plain("link.txt", kShaFox, 43, "ZQ_Temp\\link.txt"),
        Plain("readme.txt", kShaAbc, 3, "ZQ_Temp\\readme.txt"),
        Packed("snd\\top.wav", kShaEmpty, 0, "sound.paq", "res\\sound.paq", "top.wav"),
        Packed("snd\\ui\\click.wav", kShaAbc, 3, "sound.paq", "res\\sound.paq", "ui/click.wav"),
    });
}

TEST_F(QorPublishTest, TargetPathsWithoutPrefixAndSeveralPacks)
{
    // art and ui each become a pack folder, while a.txt stays a loose file.
    Put("a.txt", "abc");
    Put("art/tex/stone.dds", "abc");
    Put("ui/main.xml", "");
    std::string list = m_root + "/list";
    // A prefix without its final separator gets one; pack folders may be written "./art/".
    ListPublisher publisher;
    // Pack options are given as {folder, pack name, pack path}; "./art/" must match the same files
    // as "art".
    publisher.AddPack({"./art/", "texture.paq", "data\\texture.paq"});
    publisher.AddPack({"ui", "ui.paq", "ui.paq"});
    // Without a target prefix, a loose file's target path is simply its name.
    ASSERT_TRUE(publisher.Publish(m_release, list)) << publisher.Error();
    ExpectRecords(ReadList(list), {
        Plain("a.txt", kShaAbc, 3, "a.txt"),
        Packed("art\\tex\\stone.dds", kShaAbc, 3, "texture.paq", "data\\texture.paq", "tex/stone.dds"),
        Packed("ui\\main.xml", kShaEmpty, 0, "ui.paq", "ui.paq", "main.xml"),
    });

    // Build makes the records without writing a list, so Records() can be checked directly.
    ListPublisher prefixed;
    // "ZQ_Temp" gets its backslash added, giving "ZQ_Temp\a.txt" for the first record.
    prefixed.SetTargetPrefix("ZQ_Temp");
    ASSERT_TRUE(prefixed.Build(m_release)) << prefixed.Error();
    EXPECT_EQ(ListFile::GetField(prefixed.Records()[0].m_szTargetPath), "ZQ_Temp\\a.txt");
}

TEST_F(QorPublishTest, OutputDoesNotDependOnCreationOrder)
{
    // Folders list their entries in an order of the file system's choosing (often the order
    // of creation, or its reverse); the list must not follow it.
    std::vector<std::string> names = {"b.txt", "a/z.txt", "a.txt", "c/d/e.txt", "B.dat", "a-b.txt"};
    std::string other = m_root + "/other";
    // The same names are created in the release folder in list order and in other in reverse
    // order.
    for (size_t i = 0; i < names.size(); ++i) {
        Put(names[i], names[i]);
        const std::string& name = names[names.size() - 1 - i];
        fs::create_directories((fs::path(other) / name).parent_path());
        std::ofstream(fs::path(other) / name, std::ios::binary) << name;
    }
    ASSERT_EQ(RunInProcess({m_release, m_root + "/one.list"}).rc, 0);
    ASSERT_EQ(RunInProcess({other, m_root + "/two.list"}).rc, 0);
    // Both lists must match byte for byte, so record order cannot depend on the order the file
    // system returns entries in.
    EXPECT_EQ(ReadBytes(m_root + "/one.list"), ReadBytes(m_root + "/two.list"));
    std::vector<std::string> order;
    for (const CFileDesc& r : ReadList(m_root + "/one.list"))
        order.push_back(ListFile::GetField(r.m_szFileName));
    // A plain byte order: "B.dat" comes first because 'B' is below 'a', and "a-b.txt" precedes
    // "a.txt" because '-' is below '.'.
    EXPECT_EQ(order, (std::vector<std::string>{"B.dat", "a-b.txt", "a.txt", "a\\z.txt", "b.txt", "c\\d\\e.txt"}));
}

TEST_F(QorPublishTest, LimitsAreInclusive)
{
    // kMaxRecords - 2 files here, plus the two long-named files below, make exactly kMaxRecords
    // records, the largest count accepted.
    for (int i = 0; i < ListFile::kMaxRecords - 2; ++i)
        Put("many/" + std::to_string(i), "");
    // 259 bytes is the longest name and target path a record holds.
    std::string name259 = std::string(200, 'd') + "/" + std::string(58, 'f');
    Put(name259, "abc");
    std::string prefixed251(251, 'p'); // "ZQ_Temp\" + 251 bytes = 259
    Put(prefixed251, "");
    ListPublisher publisher;
    publisher.SetTargetPrefix("ZQ_Temp\\");
    // The long name is a pack entry, so the prefix does not lengthen it.
    publisher.AddPack({std::string(200, 'd'), "sound.paq", "sound.paq"});
    ASSERT_TRUE(publisher.Publish(m_release, m_root + "/list")) << publisher.Error();
    auto records = ReadList(m_root + "/list");
    ASSERT_EQ(records.size(), static_cast<size_t>(ListFile::kMaxRecords));
    bool sawLong = false;
    for (const CFileDesc& r : records)
        if (r.m_szFileName[258] != '\0') {
            sawLong = true;
            EXPECT_EQ(r.m_szFileName[259], '\0');
        }
    EXPECT_TRUE(sawLong);
    // Sorted by name, the record made of 'p' bytes comes after "many/..." and the 'd' folder, so
    // it is last; its target is 8 + 251 = 259 bytes.
    EXPECT_EQ(ListFile::GetField(records.back().m_szTargetPath), "ZQ_Temp\\" + prefixed251);
}

// Every refused input: a non-zero exit, one line on stderr that says why, nothing on stdout
// and nothing written where the list should go.
TEST_F(QorPublishTest, RefusedInputsWriteNothing)
{
    // One refused input; setUp runs against the case's own release folder, and out, when set,
    // fills the output folder before the run.
    struct Case
    {
        const char* what;
        std::function<void(QorPublishTest&)> setUp; // prepares the release folder
        std::vector<std::string> options;            // before RELEASE_DIR OUTPUT_LIST
        const char* message = "";                    // part of the expected message
        bool needsUnprivileged = false;              // permissions do not stop root
        std::vector<std::string> args = {};          // when set, the whole command line; "@R" stands
                                                     // for the release folder, "@M" for a missing one,
                                                     // "@K" for a secret key made for the case
        std::function<void(const std::string&)> out = {}; // what the output folder holds before
    };
    // Makes a setUp that creates a single file with the given name.
    auto file = [](std::string name) { return [=](QorPublishTest& t) { t.Put(name, "abc"); }; };
    // Gives the snd pack folder a file, so the pack options below fail for their own reason;
    // keep.txt stays a loose file.
    auto sound = [](QorPublishTest& t) {
        t.Put("keep.txt", "abc");
        t.Put("snd/a.wav", "abc");
    };
    // An earlier list and signature in the output folder; sigFolder puts a folder where the
    // signature goes, so that only the last step of publishing can fail.
    auto earlierSignedList = [](bool sigFolder) {
        return [=](const std::string& outDir) {
            std::ofstream(outDir + "/list", std::ios::binary) << "the earlier list";
            if (sigFolder)
                fs::create_directories(outDir + "/list.sig/kept");
            else
                std::ofstream(outDir + "/list.sig", std::ios::binary) << "the earlier signature";
        };
    };
    // Cases with args set supply their whole command line, and their options stay empty.
    const std::vector<Case> cases = {
        {"missing release folder", [](QorPublishTest& t) { fs::remove(t.m_release); }, {}, "cannot open the release folder"},
        {"release is a file", [](QorPublishTest& t) { fs::remove(t.m_release); std::ofstream(t.m_release) << "x"; }, {},
         "is not a folder"},
        {"unreadable release", [](QorPublishTest& t) { t.Put("a", "x"); ::chmod(t.m_release.c_str(), 0); }, {},
         "cannot read the folder", true},
        {"unreadable sub-folder", [](QorPublishTest& t) { t.Put("sub/a", "x"); ::chmod((t.m_release + "/sub").c_str(), 0); },
         {}, "cannot read the folder", true},
        {"unreadable file", [](QorPublishTest& t) { t.Put("a", "x"); ::chmod((t.m_release + "/a").c_str(), 0); }, {},
         "cannot read the file \"a\"", true},
        {"no files, only folders", [](QorPublishTest& t) { fs::create_directories(t.m_release + "/a/b"); }, {},
         "no files to publish"},
        {"more than 1024 files", [](QorPublishTest& t) {
             // Uses <= to make kMaxRecords + 1 files, one more than the limit.
             for (int i = 0; i <= ListFile::kMaxRecords; ++i)
                 t.Put("f" + std::to_string(i), "");
         }, {}, "more than 1024 files"},
        {"name of 260 bytes", file(std::string(200, 'd') + "/" + std::string(59, 'f')), {}, "longer than 259 bytes"},
        {"target path of 260 bytes", file(std::string(252, 't')), {"--target-prefix", "ZQ_Temp\\"},
         "target path of"},
        {"file of 4 GiB", [](QorPublishTest& t) {
             t.Put("big.bin", "");
             // Exactly 2^32 bytes, the smallest size refused.
             fs::resize_file(t.m_release + "/big.bin", uint64_t(1) << 32);
         }, {}, "4 GiB or larger"},
        {"backslash in a name", file("a\\b.txt"), {}, "holds a \"\\\" or a control character"},
        {"control byte in a folder name", file("new\nline/x"), {}, "\"new\\x0A"},
        {"names differing only in case", [](QorPublishTest& t) { t.Put("Dir/A.txt", "1"); t.Put("dir/a.txt", "2"); }, {},
         "differ only in case"},
        {"fifo", [](QorPublishTest& t) { t.Put("a", "x"); ::mkfifo((t.m_release + "/pipe").c_str(), 0600); }, {},
         "\"pipe\" is not a regular file"},
        {"socket", [](QorPublishTest& t) {
             t.Put("a", "x");
             // bind leaves a socket file in the release folder; closing the descriptor does not
             // remove it.
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::string path = t.m_release + "/sock";
             // addr starts zeroed and at most sun_path size - 1 bytes are copied, so the path
             // keeps its terminating zero.
             std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
             ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
             ::close(fd);
         }, {}, "\"sock\" is not a regular file"},
        {"dangling link", [](QorPublishTest& t) { t.Put("a", "x"); fs::create_symlink(t.m_root + "/gone", t.m_release + "/ln"); },
         {}, "cannot read \"ln\""},
        {"folder link loop", [](QorPublishTest& t) { t.Put("a/b", "x"); fs::create_directory_symlink("..", t.m_release + "/a/up"); },
         {}, "links back"},
        {"pack folder missing", file("a"), {"--pack", "snd=sound.paq,sound.paq"}, "pack folder \"snd\" does not exist"},
        {"pack name of wrong case", sound, {"--pack", "snd=Sound.paq,sound.paq"}, "unknown pack name \"Sound.paq\""},
        {"pack name unknown", sound, {"--pack", "snd=music.paq,music.paq"}, "unknown pack name"},
        {"absolute pack path", sound, {"--pack", "snd=sound.paq,/opt/sound.paq"}, "pack path"},
        {"pack path climbing out", sound, {"--pack", "snd=sound.paq,res\\..\\..\\sound.paq"}, "pack path"},
        {"pack path of a folder", sound, {"--pack", "snd=sound.paq,res\\"}, "pack path"},
        {"pack folder outside", sound, {"--pack", "../release=sound.paq,sound.paq"}, "sub-folder"},
        {"same pack folder twice", sound, {"--pack", "snd=sound.paq,a.paq", "--pack", "snd/=ui.paq,b.paq"}, "overlap"},
        {"nested pack folders", [](QorPublishTest& t) { t.Put("snd/ui/a", "x"); },
         {"--pack", "snd=sound.paq,a.paq", "--pack", "snd/ui=ui.paq,b.paq"}, "overlap"},
        {"one pack path, two names", [](QorPublishTest& t) { t.Put("s/a", "x"); t.Put("u/b", "x"); },
         {"--pack", "s=sound.paq,p.paq", "--pack", "u=ui.paq,p.paq"}, "two pack names"},
        {"two files, one pack entry", [](QorPublishTest& t) { t.Put("s/A.wav", "x"); t.Put("u/a.wav", "x"); },
         {"--pack", "s=sound.paq,p.paq", "--pack", "u=sound.paq,P.paq"}, "same entry"},
        {"pack option without pack path", sound, {"--pack", "snd=sound.paq"}, "FOLDER=PACKNAME,PACKPATH"},
        {"absolute target prefix", file("a"), {"--target-prefix", "/ZQ_Temp"}, "target prefix"},
        {"climbing target prefix", file("a"), {"--target-prefix", "..\\up"}, "target prefix"},
        {"option without value", file("a"), {}, "needs a value", false, {"x", "y", "--pack"}},
        {"unknown option", file("a"), {"--force"}, "unknown option --force"},
        {"one argument", file("a"), {}, "expected RELEASE_DIR and OUTPUT_LIST", false, {"rel"}},
        {"three arguments", file("a"), {}, "expected RELEASE_DIR and OUTPUT_LIST", false, {"a", "b", "c"}},
        {"output folder missing", file("a"), {}, "cannot write the list", false, {"@R", "@M"}},
        // A signed list goes in place with its signature or not at all.
        {"signature path is a folder", file("a"), {}, "cannot write the list", false,
         {"--sign", "@K", "@R", "@O"}, earlierSignedList(true)},
        {"secret key missing", file("a"), {}, "cannot read the secret key", false,
         {"--sign", "@M", "@R", "@O"}, earlierSignedList(false)},
        {"release refused under --sign", file("a\\b"), {}, "holds a \"\\\"", false,
         {"--sign", "@K", "@R", "@O"}, earlierSignedList(false)},
    };

    // The loop runs every case in one test; SCOPED_TRACE labels each failure with the case that
    // caused it.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Root ignores permission bits, so the unreadable-file cases would not be refused.
        if (c.needsUnprivileged && ::geteuid() == 0)
            continue;
        // Each case in a folder of its own.
        std::string caseDir = m_root + "/case" + std::to_string(i);
        // A new release folder per case keeps files left by one case out of the next.
        m_release = caseDir + "/release";
        fs::create_directories(m_release);
        c.setUp(*this);
        std::string outDir = caseDir + "/out";
        std::string missing = caseDir + "/missing";
        fs::create_directories(outDir);
        if (c.out)
            c.out(outDir);
        // A key pair is made for every case so that "@K" resolves; it sits in caseDir rather than
        // outDir, so it does not enter the snapshot.
        const std::string key = caseDir + "/secret.key";
        std::string error;
        ASSERT_TRUE(ListSignature::MakeKeyPair(key, caseDir + "/public.key", error)) << error;
        // Taken after out has run, so the earlier list and signature are part of what must
        // survive.
        const auto before = Contents(outDir);
        std::vector<std::string> args = c.options;
        // Without args, the options come first, followed by the release folder and a list in the
        // output folder.
        if (c.args.empty()) {
            args.push_back(m_release);
            args.push_back(outDir + "/list");
        }
        // Replaces each placeholder; every other argument is passed unchanged.
        for (const std::string& a : c.args)
            args.push_back(a == "@R"   ? m_release
                           : a == "@M" ? missing + "/list"
                           : a == "@K" ? key
                           : a == "@O" ? outDir + "/list"
                                       : a);
        Outcome o = RunInProcess(args);
        EXPECT_NE(o.rc, 0);
        EXPECT_EQ(o.out, "");
        // Beyond the wording, the message must carry the program's prefix and end in its only
        // newline.
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_TRUE(o.err.starts_with("qorpublish: ")) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "not one line: " << o.err;
        // Compares full content, so a half-written list, a temporary file or a removed earlier
        // signature all fail here.
        EXPECT_EQ(Contents(outDir), before); // nothing written, nothing removed
        // A failed write must not create the missing output folder.
        EXPECT_FALSE(fs::exists(missing));
    }
}

TEST_F(QorPublishTest, RefusalLeavesAnEarlierListAsItWas)
{
    Put("a.txt", "abc");
    std::string list = m_root + "/list";
    ASSERT_EQ(RunInProcess({m_release, list}).rc, 0);
    std::string before = ReadBytes(list);
    // A backslash in a name is refused, so the second run fails after the first succeeded.
    Put("b/c\\d.txt", "x");
    EXPECT_NE(RunInProcess({m_release, list}).rc, 0);
    EXPECT_EQ(ReadBytes(list), before);
    // Only the release folder and the list remain, so the refused run left no other file in the
    // list's folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 2); // release, list
}

// Runs the built program with its output in files; kills it if it does not end in time.
Outcome RunProgram(const std::vector<std::string>& args, const std::string& scratch)
{
    Outcome o;
    std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
    // QORPUBLISH_PATH names the program to run; the given args follow it.
    std::vector<std::string> all = {QORPUBLISH_PATH};
    all.insert(all.end(), args.begin(), args.end());
    // stdout and stderr go to files in scratch, which are read back once the program has ended.
    ChildProcess program(all, {.output = outPath, .errors = errPath});
    if (!program.Started()) {
        ADD_FAILURE() << "cannot start " << all[0];
        return o;
    }
    // A program that hangs fails the test after 60 seconds instead of blocking it.
    if (!program.Wait(std::chrono::seconds(60))) {
        ADD_FAILURE() << "qorpublish did not end in time";
        return o;
    }
    // Output is read only after a normal end, so out and err stay empty on either failure above.
    o.rc = program.ExitCode();
    o.out = ReadBytes(outPath);
    o.err = ReadBytes(errPath);
    return o;
}

TEST_F(QorPublishTest, ProgramPublishesAndRefuses)
{
    Put("QorWebClient", "abc");
    Put("res/ui/Skin.png", kFox);
    std::string list = m_root + "/filelist_000.txt";
    // Options in the "--name=value" form must work like the two-argument form used elsewhere.
    Outcome ok = RunProgram({"--target-prefix=ZQ_Temp\\", "--pack=res/ui=ui.paq,ui.paq", m_release, list}, m_root);
    EXPECT_EQ(ok.rc, 0) << ok.err;
    // 3 + 43 = 46 bytes; only Skin.png lies under the res/ui pack folder.
    EXPECT_EQ(ok.out, "published 2 files (1 in packs), 46 bytes, to " + list + "\n");
    EXPECT_EQ(ok.err, "");
    ExpectRecords(ReadList(list), {
        Plain("QorWebClient", kShaAbc, 3, "ZQ_Temp\\QorWebClient"),
        Packed("res\\ui\\Skin.png", kShaFox, 43, "ui.paq", "ui.paq", "Skin.png"),
    });

    Outcome help = RunProgram({"--help"}, m_root);
    EXPECT_EQ(help.rc, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: qorpublish [options] RELEASE_DIR OUTPUT_LIST\n")) << help.out;

    // The release folder does not exist, so the program must refuse without creating the list.
    Outcome refused = RunProgram({m_release + "/nothing", m_root + "/other.list"}, m_root);
    EXPECT_NE(refused.rc, 0);
    EXPECT_TRUE(refused.err.starts_with("qorpublish: cannot open the release folder")) << refused.err;
    EXPECT_FALSE(fs::exists(m_root + "/other.list"));
}

TEST_F(QorPublishTest, MakesKeysAndSignsListsWithAPrivateKeyOnly)
{
    Put("QorWebClient", "abc");
    const std::string secret = m_root + "/secret.key", pub = m_root + "/public.key";
    // --make-keys writes the secret key first, then the public key.
    Outcome keys = RunProgram({"--make-keys", secret, pub}, m_root);
    ASSERT_EQ(keys.rc, 0) << keys.err;
    // The secret key is readable and writable by its owner only.
    EXPECT_EQ(static_cast<unsigned>(fs::status(secret).permissions()) & 0777, 0600u);
    // A second --make-keys exits with 1 rather than overwriting the existing keys.
    EXPECT_EQ(RunProgram({"--make-keys", secret, pub}, m_root).rc, 1); // never replaced

    const std::string list = m_root + "/filelist_000.txt";
    // --sign writes the signature next to the list, as list + ".sig".
    Outcome signedRun = RunProgram({"--sign", secret, m_release, list}, m_root);
    ASSERT_EQ(signedRun.rc, 0) << signedRun.err;
    EXPECT_TRUE(signedRun.out.ends_with(", signed\n")) << signedRun.out;
    ListSignature::PublicKey key;
    std::string error;
    ASSERT_TRUE(ListSignature::LoadPublicKey(pub, key, error)) << error;
    int64_t time = 0;
    // Verify checks the list against its signature with the public key and also fills time.
    EXPECT_TRUE(ListSignature::Verify(list, list + ".sig", key, time, error)) << error;
    EXPECT_GT(time, 1700000000);

    // Published into the release folder again and again: neither the list nor its signature
    // becomes a record.
    const std::string inside = m_release + "/filelist_000.txt";
    // After the first run both the list and list.sig lie inside the release; the second run must
    // leave out both, leaving only QorWebClient.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(RunProgram({"--sign", secret, m_release, inside}, m_root).rc, 0);
    EXPECT_EQ(ReadList(inside).size(), 1u);

    // A secret key others may read is refused before anything is written.
    fs::permissions(secret, fs::perms(0644));
    const std::string other = m_root + "/other.txt";
    Outcome refused = RunProgram({"--sign", secret, m_release, other}, m_root);
    EXPECT_EQ(refused.rc, 1);
    EXPECT_TRUE(refused.err.starts_with("qorpublish: the secret key ")) << refused.err;
    // Exactly one newline means a one-line message.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(other + ".sig"));
}

} // namespace
