// The update cycle's journal: what an updater finds at its start decides whether it installs
// an update the user accepted; anything it does not recognise asks nothing.
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/fixtures/TempFolder.h"
#include "updater/app/UpdateJournal.h"

namespace fs = std::filesystem;

namespace {

std::string HeaderBytes(const char* magic, uint32_t version, uint32_t phase)
{
    tagJournalHeader header{};
    std::memcpy(header.szMagic, magic, sizeof header.szMagic);
    header.nVersion = version;
    header.nPhase = phase;
    return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

TEST(UpdateJournal, AcceptedIsKeptUntilRemoved)
{
    TempFolder program;
    UpdateJournal journal(program.Path());
    EXPECT_EQ(journal.Read(), UpdateJournal::Phase::None);
    ASSERT_TRUE(journal.Write(UpdateJournal::Phase::Accepted));
    // Another updater, later, reads it from the same folder; nothing is left beside it.
    EXPECT_EQ(UpdateJournal(program.Path()).Read(), UpdateJournal::Phase::Accepted);
    EXPECT_EQ(std::distance(fs::directory_iterator(program.Path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(journal.Remove());
    EXPECT_FALSE(fs::exists(journal.Path()));
    EXPECT_EQ(journal.Read(), UpdateJournal::Phase::None);
    EXPECT_TRUE(journal.Remove()); // none is fine
}

TEST(UpdateJournal, AJournalNotOfThisFormatAsksNothing)
{
    const std::string accepted = HeaderBytes(UpdateJournal::kMagic, UpdateJournal::kVersion, 1);
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut short", accepted.substr(0, 12)},
        {"another magic word", HeaderBytes("QORJRNX", UpdateJournal::kVersion, 1)},
        {"a version this program does not know", HeaderBytes(UpdateJournal::kMagic, UpdateJournal::kVersion + 1, 1)},
        {"an unknown phase", HeaderBytes(UpdateJournal::kMagic, UpdateJournal::kVersion, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder program;
        program.Write(UpdateJournal::kFileName, c.bytes);
        EXPECT_EQ(UpdateJournal(program.Path()).Read(), UpdateJournal::Phase::None);
    }
    TempFolder program;
    program.Write(UpdateJournal::kFileName, accepted);
    EXPECT_EQ(UpdateJournal(program.Path()).Read(), UpdateJournal::Phase::Accepted);
}

} // namespace
