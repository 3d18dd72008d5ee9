// The status the engine's caller sees: the texts of the status kinds and the file records.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "updater/engine/StatusRecords.h"

namespace {

TEST(StatusRecords, KindsPercentagesAndTexts)
{
    struct Case
    {
        int32_t kind;
        uint32_t total, down;
        int32_t errorNo;
        int32_t percent;
        const char* text;
    } cases[] = {
        {0, 0, 0, 0, 0, "正在获取文件..."},
        {1, 0, 0, 0, 0, "正在获取文件..."},
        {2, 2500000, 1250000, 0, 50, "已复制：1250 KB （共 2500 KB）"},
        {2, 0, 0, 0, 0, "已复制：0 KB （共 0 KB）"},
        {2, 1000, 1999, 0, 199, "已复制：1 KB （共 1 KB）"},
        {2, 1, 4000000000u, 0, 2147483647, "已复制：4000000 KB （共 0 KB）"},
        {3, 5, 5, 0, 100, "数据压缩中..."},
        {4, 5, 5, 0, 100, "下载成功"},
        {5, 5, 1, 1, 0, "下载失败，错误号：1"},
        {5, 0, 0, 3, 0, "下载失败，错误号：3"},
    };
    for (const Case& c : cases) {
        tagDownLoadStatus status = StatusRecords::Describe(c.kind, c.down, c.total, c.errorNo);
        EXPECT_EQ(status.nStatus, c.kind);
        EXPECT_EQ(status.nPercent, c.percent) << c.kind;
        EXPECT_STREQ(status.szStatusText, c.text);
    }
    // An unknown kind gives an all-zero record.
    for (int32_t kind : {-1, 6}) {
        tagDownLoadStatus status = StatusRecords::Describe(kind, 1, 1, 1);
        const tagDownLoadStatus zero{};
        EXPECT_EQ(std::memcmp(&status, &zero, sizeof status), 0) << kind;
    }
}

TEST(StatusRecords, TheFileInTransferAndItsCounter)
{
    StatusRecords records;
    EXPECT_EQ(records.Current().szFileName[0], '\0');

    records.Set("a.txt", 5);
    records.Set(std::string(300, 'n'), 7);
    EXPECT_EQ(records.Count(), 2);
    EXPECT_EQ(records.Current().nFileSize, 0); // no file in transfer yet

    records.SetCurrent("a.txt");
    *records.CurrentCounter() = 3;
    tagDownStatusInfo current = records.Current();
    EXPECT_STREQ(current.szFileName, "a.txt");
    EXPECT_EQ(current.nFileSize, 5);
    EXPECT_EQ(current.nDownSize, 3);
    records.Set("a.txt", 6); // afresh: nothing received
    EXPECT_EQ(records.Current().nDownSize, 0);

    // A name kept to 259 bytes in its record, but as a key in full.
    records.SetCurrent(std::string(300, 'n'));
    EXPECT_EQ(records.Current().nFileSize, 0);
    records.SetCurrent(std::string(259, 'n'));
    *records.CurrentCounter() = 9; // no record of that name: one is made, with an empty name
    EXPECT_EQ(records.Count(), 3);
    EXPECT_EQ(records.Current().nDownSize, 9);
    EXPECT_EQ(records.Current().szFileName[0], '\0');

    records.Clear();
    EXPECT_EQ(records.Count(), 0);
    EXPECT_EQ(records.Current().nDownSize, 0);
}

} // namespace
