// The body bytes between curl's write callback and the reader: order kept whichever way they go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/inet/BodyStage.h"

namespace {

// A reader's steps against what curl offers, and what the reader must have in the end.
TEST(BodyStage, BytesReachTheReaderInOrderWhetherLentOrStaged)
{
    BodyStage stage;
    std::string got;
    char buf[8];

    // Nothing staged: the reader lends its buffer; what does not fit is staged behind it.
    stage.Lend(buf, sizeof buf);
    ASSERT_TRUE(stage.Offer("0123456789", 10));
    ASSERT_TRUE(stage.Offer("abc", 3)); // staged bytes wait: these go behind them
    EXPECT_EQ(stage.Lent(), 8u);
    got.append(buf, stage.Lent());
    stage.Unlend();
    EXPECT_EQ(stage.Lent(), 0u); // a reader that takes staged bytes next must not see these

    // Staged bytes come first; a lent buffer is not used while they wait.
    EXPECT_TRUE(stage.HasData());
    EXPECT_EQ(stage.TakeTo(buf, 3), 3u);
    got.append(buf, 3);
    std::vector<char> body;
    EXPECT_EQ(stage.AppendTo(body, 100), 2u);
    got.append(body.begin(), body.end());
    EXPECT_FALSE(stage.HasData());

    // A lend ends with Unlend: later bytes are staged, not written where the buffer was.
    stage.Lend(buf, sizeof buf);
    stage.Unlend();
    ASSERT_TRUE(stage.Offer("xyz", 3));
    EXPECT_EQ(stage.Lent(), 0u);
    EXPECT_EQ(stage.TakeTo(buf, sizeof buf), 3u);
    got.append(buf, 3);

    EXPECT_EQ(got, "0123456789abcxyz");
}

TEST(BodyStage, RefusesMoreOnceTheLimitWaitsUnread)
{
    BodyStage stage;
    const std::string piece(BodyStage::kLimitBytes, 'p');
    ASSERT_TRUE(stage.Offer(piece.data(), piece.size()));
    EXPECT_FALSE(stage.Offer("q", 1)); // curl keeps it and offers it again
    std::vector<char> body;
    EXPECT_EQ(stage.AppendTo(body, 1), 1u);
    EXPECT_TRUE(stage.Offer("q", 1)); // below the limit again
    EXPECT_EQ(stage.AppendTo(body, BodyStage::kLimitBytes), BodyStage::kLimitBytes);
    EXPECT_EQ(body.back(), 'q');
}

TEST(BodyStage, TheNextTransferKeepsTheMemoryButNoneOfTheBytes)
{
    BodyStage first, second;
    std::vector<char> spare;
    ASSERT_TRUE(first.Offer("left unread", 11));
    first.GiveBack(spare);
    EXPECT_GE(spare.capacity(), 11u);
    second.Adopt(spare);
    EXPECT_FALSE(second.HasData());
    ASSERT_TRUE(second.Offer("new", 3));
    char buf[8];
    EXPECT_EQ(second.TakeTo(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "new");
}

} // namespace
