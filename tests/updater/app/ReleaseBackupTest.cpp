// What a cycle replaces is kept, and a rollback gives back the folder as it was: contents,
// permission bits, files and folders the cycle added gone; also when the rollback or the
// journal was cut short.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sys/FileOps.h"
#include "tests/fixtures/TempFolder.h"
#include "updater/app/ReleaseBackup.h"
#include "updater/app/UpdateJournal.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(e.path(), root).generic_string();
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream s;
        if (!e.is_directory())
            s << in.rdbuf();
        tree[relative] = std::to_string(static_cast<int>(e.status().permissions())) + ":" + s.str();
    }
    return tree;
}

// Writes as the updater does: a new file beside, renamed over the old one.
void Replace(const TempFolder& program, const std::string& relative, const std::string& content)
{
    ASSERT_TRUE(FileOps::CreateFolderTree(FileOps::ParentOf(program.PathOf(relative))));
    ASSERT_TRUE(FileOps::WriteReplacing(program.PathOf(relative), content.data(), content.size()));
}

// Kept one by one, as the download run keeps them, and all at once, as the install does.
TEST(ReleaseBackup, ARollBackGivesBackTheFolderAsItWas)
{
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "kept together" : "kept one by one");
        TempFolder program;
        program.Write("QorWebClient", "old program");
        fs::permissions(program.PathOf("QorWebClient"), fs::perms(0755));
        program.Write("sub/kept.txt", "old text");
        program.Write("direvadir.list", "old list");
        const auto before = Tree(program.Path());

        UpdateJournal journal(program.Path());
        ASSERT_TRUE(journal.Write(UpdateJournal::Phase::Writing, "sha256 abc"));
        ReleaseBackup backup(program.Path(), journal);
        std::vector<std::string> paths;
        for (const char* path : {"QorWebClient", "sub/kept.txt", "new/deeper/added.txt", "direvadir.list", "QorWebClient"})
            paths.push_back(program.PathOf(path));
        if (together) {
            ASSERT_TRUE(backup.KeepAll(paths));
        }
        for (const std::string& path : paths)
            ASSERT_TRUE(backup.Keep(path)) << path; // kept already when together
        Replace(program, "QorWebClient", "new program");
        Replace(program, "QorWebClient", "newer program"); // a second write keeps nothing more
        Replace(program, "sub/kept.txt", "new text");
        Replace(program, "new/deeper/added.txt", "added");
        ASSERT_TRUE(FileOps::DeleteFile(program.PathOf("direvadir.list"))); // as a declined update does
        // The cycle's own folders are not kept.
        EXPECT_TRUE(backup.Keep(program.PathOf("ZQ_Temp/QorWebClient")));
        EXPECT_EQ(journal.Entries().size(), 6u); // 2 replaced, 2 folders, 1 added, the list
        EXPECT_EQ(journal.ListIdentity(), "sha256 abc");

        // Another updater, after a crash, rolls back from the journal alone; twice, as after a
        // rollback cut short.
        UpdateJournal later(program.Path());
        ReleaseBackup again(program.Path(), later);
        EXPECT_TRUE(again.RollBack());
        EXPECT_TRUE(again.RollBack());
        EXPECT_TRUE(again.Discard());
        EXPECT_EQ(Tree(program.Path()), before);
    }
}

TEST(ReleaseBackup, AnEntryCutShortIsIgnoredAndTheNextStartsAfterTheComplete)
{
    TempFolder program;
    program.Write("a.txt", "old a");
    UpdateJournal journal(program.Path());
    ASSERT_TRUE(journal.Write(UpdateJournal::Phase::Accepted));
    ReleaseBackup backup(program.Path(), journal);
    ASSERT_TRUE(backup.Keep(program.PathOf("a.txt")));
    // A crash in the midst of appending the next record.
    std::ofstream(journal.Path(), std::ios::binary | std::ios::app) << "cut";
    EXPECT_EQ(journal.Read(), UpdateJournal::Phase::Accepted);
    ASSERT_EQ(journal.Entries().size(), 1u);

    ReleaseBackup next(program.Path(), journal);
    ASSERT_TRUE(next.Keep(program.PathOf("b.txt")));
    Replace(program, "a.txt", "new a");
    Replace(program, "b.txt", "new b");
    ASSERT_EQ(journal.Entries().size(), 2u);
    EXPECT_EQ(journal.Entries()[1].path, "b.txt");
    EXPECT_TRUE(next.RollBack());
    EXPECT_EQ(program.Read("a.txt"), "old a");
    EXPECT_FALSE(fs::exists(program.PathOf("b.txt")));
}

TEST(ReleaseBackup, NothingIsKeptWithoutAJournal)
{
    TempFolder program;
    program.Write("a.txt", "old a");
    UpdateJournal journal(program.Path());
    ReleaseBackup backup(program.Path(), journal);
    EXPECT_FALSE(backup.Keep(program.PathOf("a.txt")));
}

} // namespace
