// The progress dialog's size line and bar, at the figures a user sees.
#include <cstdint>

#include <gtest/gtest.h>

#include "updater/app/DownloadProgress.h"

namespace {

// Both figures are whole kilobytes of 1000 bytes, rounded down, so 999 downloaded bytes still show
// 0KB and 4294967295 bytes show 4294967KB.
TEST(DownloadProgress, SizeLineInKilobytesOfAThousandBytes)
{
    EXPECT_EQ(DownloadProgress::SizeText(1234567, 0), "下载大小1234KB/已下载0KB");
    EXPECT_EQ(DownloadProgress::SizeText(1234567, 999), "下载大小1234KB/已下载0KB");
    EXPECT_EQ(DownloadProgress::SizeText(1234567, 1234567), "下载大小1234KB/已下载1234KB");
    EXPECT_EQ(DownloadProgress::SizeText(4294967295u, 1000), "下载大小4294967KB/已下载1KB");
}

// Counts past the total (70000 of 70000 received, then 90000) must still give a full bar and never
// a position beyond the range.
TEST(DownloadProgress, BarIsFullExactlyWhenAllBytesAreIn)
{
    struct Case
    {
        uint32_t total;
        uint32_t down;
        bool full;
    } cases[] = {
        {1234567, 0, false},         {1234567, 1234566, false}, {1234567, 1234567, true},
        {70000, 69999, false},       {70000, 70000, true},      {70000, 90000, true}, // retries count again
        {4000000000u, 3999999999u, false}, {4000000000u, 4000000000u, true},
    };
    for (const Case& c : cases) {
        // Only the relations between position and range are checked here, so the cases hold
        // whatever scale the range uses for totals near the 32-bit limit.
        int upper = DownloadProgress::RangeUpper(c.total);
        int pos = DownloadProgress::Position(c.total, c.down);
        EXPECT_GT(upper, 0) << c.total;
        EXPECT_LE(pos, upper) << c.total << " " << c.down;
        EXPECT_EQ(pos == upper, c.full) << c.total << " " << c.down;
    }
    // A total above 65535 keeps its full value as the range.
    EXPECT_EQ(DownloadProgress::RangeUpper(1234567), 1234567);
    // 617283 is about half of 1234567 and maps one to one onto the position.
    EXPECT_EQ(DownloadProgress::Position(1234567, 617283), 617283);
}

} // namespace
