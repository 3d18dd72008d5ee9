// Path confinement and replace-by-rename writes.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sys/FileOps.h"
#include "platform/sys/LocalPath.h"
#include "platform/sys/ReplacingFile.h"

namespace fs = std::filesystem;

namespace {

TEST(LocalPath, ConfinesNamesFromOutside)
{
    struct Case
    {
        const char* name;
        bool confined;
    } cases[] = {
        {"a.txt", true},          {"data\\ui\\x.png", true},   {"a/./b", true},
        {"a\\..\\b", true},       {"", false},                 {"..", false},
        {"..\\..\\x", false},     {"a/../../x", false},        {"/etc/passwd", false},
        {"\\x", false},           {"C:\\x", false},            {"a/..", false},
        {".", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalPath::IsConfinedRelative(c.name), c.confined) << c.name;
    EXPECT_EQ(LocalPath::FromListName("a\\b\\c"), "a/b/c");
    EXPECT_EQ(LocalPath::Join("/r/", "x"), "/r/x");
    EXPECT_EQ(LocalPath::Join("/r", "x"), "/r/x");
}

class Files : public testing::Test
{
protected:
    void SetUp() override
    {
        dir = testing::TempDir() + "files-" + std::to_string(::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    static std::string Read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t EntryCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
    std::string dir;
};

TEST_F(Files, ReplacingFileSwapsWholeOrNothing)
{
    std::string target = dir + "/t.bin";
    std::ofstream(target) << "old";
    {
        ReplacingFile f;
        ASSERT_TRUE(f.Open(target));
        ASSERT_TRUE(f.Write("new ", 4));
        EXPECT_EQ(Read(target), "old"); // nothing visible before the commit
        ASSERT_TRUE(f.Write("content", 7));
        ASSERT_TRUE(f.Commit());
    }
    EXPECT_EQ(Read(target), "new content");
    {
        ReplacingFile f;
        ASSERT_TRUE(f.Open(target));
        ASSERT_TRUE(f.Write("abandoned", 9));
    } // dropped without a commit
    EXPECT_EQ(Read(target), "new content");
    EXPECT_EQ(EntryCount(), 1u); // no temporary file left beside it
}

// What a write cut short leaves beside its target goes; files that only look alike stay.
TEST_F(Files, LeftoversOfWritesCutShortAreRemoved)
{
    const std::map<std::string, bool> files = {
        {"list.txt.part0123456789ab", true},   {"sub/deeper/a.bin.kept00000000beef", true},
        {"list.txt", false},                   {"notes.part", false},
        {"a.part0123456789a", false},          {"a.part0123456789abc", false},
        {"a.part0123456789AB", false},         {"a.kept0123456789ab.txt", false},
    };
    for (const auto& [name, leftover] : files) {
        fs::create_directories(fs::path(dir + "/" + name).parent_path());
        std::ofstream(dir + "/" + name) << "x";
    }
    // Written for real and cut short: the writer's file is of the same kind.
    ReplacingFile cut;
    ASSERT_TRUE(cut.Open(dir + "/sub/cut.bin"));

    EXPECT_EQ(FileOps::RemoveLeftovers(dir), 3);
    for (const auto& [name, leftover] : files)
        EXPECT_EQ(fs::exists(dir + "/" + name), !leftover) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/sub"), {}), 1) << "only the folder deeper stays";
}

// A commit that only starts the flush hands a large file to a worker thread, which closes it,
// and closes a small one itself: every file is in place at once, and none is left open, also
// when large ones come faster than the worker works.
TEST_F(Files, StartedCommitsPutEveryFileInPlaceAndLetGoOfThem)
{
    auto openFiles = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
    const auto before = openFiles();
    const std::string large(ReplacingFile::kStartWritingBytes, 'x');
    for (int i = 0; i < 300; ++i) {
        ReplacingFile f;
        const std::string content = (i % 3 == 0 ? large : std::string()) + "file " + std::to_string(i);
        ASSERT_TRUE(f.Open(dir + "/" + std::to_string(i)));
        ASSERT_TRUE(f.Write(content.data(), content.size()));
        ASSERT_TRUE(f.Commit(ReplacingFile::Durability::Started));
        ASSERT_EQ(Read(dir + "/" + std::to_string(i)), content);
    }
    EXPECT_EQ(EntryCount(), 300u);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (openFiles() > before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(openFiles(), before);
}

// The download thread writes copies while other threads make files: a new copy gets the usual
// mode of a new file, and making it never changes the mode the others' files get.
TEST_F(Files, ReplacingFilesLeaveOtherThreadsFileModesAlone)
{
    mode_t saved = ::umask(022);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            ReplacingFile f;
            (void)f.Open(dir + "/copy.bin");
        }
    });
    int widened = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        std::string path = dir + "/other" + std::to_string(i % 64);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        struct stat st{};
        ::fstat(fd, &st);
        ::close(fd);
        ::unlink(path.c_str());
        widened += (st.st_mode & 0777) != 0644;
    }
    stop = true;
    writer.join();
    ReplacingFile f;
    ASSERT_TRUE(f.Open(dir + "/mine.bin"));
    ASSERT_TRUE(f.Commit());
    ::umask(saved);
    EXPECT_EQ(widened, 0);
    EXPECT_EQ(fs::status(dir + "/mine.bin").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// A set written together: all new files in place, or the folder exactly as it was, whichever
// path blocks and whether the files replaced existed before.
TEST_F(Files, FilesWrittenTogetherReplaceAllOrNone)
{
    struct Case
    {
        const char* what;
        bool earlierA;       // "a" holds an earlier file
        const char* blocked; // the path that is a folder, "" for none
    };
    const Case cases[] = {
        {"nothing blocks", true, ""},
        {"the first path blocks", true, "a"},
        {"the second path blocks after the first was replaced", true, "b"},
        {"the second path blocks after the first was made", false, "b"},
    };
    auto contents = [&] {
        std::map<std::string, std::string> all;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            all[entry.path().filename().string()] = entry.is_regular_file() ? Read(entry.path().string()) : "/";
        return all;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.earlierA)
            std::ofstream(dir + "/a") << "old a";
        std::ofstream(dir + "/b") << "old b";
        if (*c.blocked) {
            fs::remove(dir + "/" + c.blocked);
            fs::create_directories(dir + "/" + c.blocked + "/inside");
        }
        const auto before = contents();
        const FileResult written = FileOps::WriteReplacingTogether({{dir + "/a", "new a", 5}, {dir + "/b", "new b", 5}});
        if (*c.blocked) {
            EXPECT_FALSE(written);
            EXPECT_EQ(contents(), before);
        } else {
            EXPECT_TRUE(written);
            EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"a", "new a"}, {"b", "new b"}}));
        }
    }
}

TEST_F(Files, WriteReplacingFailsCleanlyInAReadOnlyFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    std::string target = dir + "/t.bin";
    std::ofstream(target) << "old";
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const FileResult written = FileOps::WriteReplacing(target, "x", 1);
    EXPECT_FALSE(written);
    EXPECT_EQ(written.Errno(), EACCES);
    EXPECT_EQ(written.Message(), "Permission denied");
    EXPECT_EQ(Read(target), "old");
}

// What an operator reads in the log: the system's own reason for the step that failed, a
// plain one where the system has none, and inside a tree the entry that stayed.
TEST_F(Files, FailuresCarryTheirReason)
{
    std::ofstream(dir + "/file") << "plain text";
    fs::create_directories(dir + "/from/sub");
    std::ofstream(dir + "/from/sub/f") << "f";
    fs::create_directories(dir + "/to/sub/f/inside"); // a folder where the file goes
    std::vector<char> bytes;
    const struct Case
    {
        const char* what;
        FileResult result;
        int error;
        std::string message;
    } cases[] = {
        {"write below a file", FileOps::WriteReplacing(dir + "/file/x", "x", 1), ENOTDIR, "Not a directory"},
        {"folders below a file", FileOps::CreateFolderTree(dir + "/file/a/b"), EEXIST, dir + "/file: File exists"},
        {"read a missing file", FileOps::ReadAll(dir + "/missing", bytes), ENOENT, "No such file or directory"},
        {"read a folder", FileOps::ReadAll(dir, bytes), 0, "not a regular file"},
        {"append to a full disk", FileOps::AppendSynced("/dev/full", "x", 1), ENOSPC, "No space left on device"},
        {"a text made executable", FileOps::MakeExecutableIfProgram(dir + "/file"), 0, "not a program"},
        {"a tree over a folder", FileOps::MoveTree(dir + "/from", dir + "/to"), 0,
         dir + "/to/sub/f: a folder or other non-file is in the way"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.Errno(), c.error) << c.what;
        EXPECT_EQ(c.result.Message(), c.message) << c.what;
    }
    EXPECT_TRUE(FileOps::IsRegularFile(dir + "/from/sub/f")); // what could not move stays
}

// A terminal's shop users share the program folder through its group (setgid, group-writable):
// a folder one user's update makes must take the next user's files too.
TEST_F(Files, FoldersMadeInAGroupSharedFolderAreGroupWritable)
{
    mode_t saved = ::umask(022);
    const std::string shared = dir + "/shared", own = dir + "/own";
    fs::create_directories(shared);
    fs::create_directories(own);
    ::chmod(shared.c_str(), 02775);
    ::chmod(own.c_str(), 0755);
    const bool made = FileOps::CreateFolderTree(shared + "/a/b") && FileOps::CreateFolderTree(own + "/a/b");
    ::umask(saved);
    ASSERT_TRUE(made);
    auto mode = [](const std::string& p) {
        struct stat st{};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(shared + "/a"), 02775u);
    EXPECT_EQ(mode(shared + "/a/b"), 02775u);
    EXPECT_EQ(mode(own + "/a/b"), 0755u); // elsewhere the umask holds
}

TEST_F(Files, FolderHelpers)
{
    EXPECT_TRUE(FileOps::CreateFolderTree(dir + "/a/b/c"));
    EXPECT_TRUE(FileOps::IsFolder(dir + "/a/b/c"));
    EXPECT_FALSE(FileOps::CreateFolder(dir + "/x/y")); // one level only
    std::ofstream(dir + "/file") << "f";
    EXPECT_FALSE(FileOps::CreateFolder(dir + "/file"));
    EXPECT_TRUE(FileOps::DeleteFile(dir + "/file"));
    EXPECT_TRUE(FileOps::DeleteFile(dir + "/file")); // already gone
    EXPECT_EQ(FileOps::ParentOf("/r/a/b"), "/r/a");
}

} // namespace
