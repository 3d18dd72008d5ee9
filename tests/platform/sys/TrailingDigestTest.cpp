// The SHA-256 of a file as it is written, hashed from the file on a worker thread.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sys/Sha256.h"
#include "platform/sys/TrailingDigest.h"
#include "platform/sys/UniqueFd.h"
#include "tests/fixtures/TempFolder.h"

namespace {

// Builds deterministic bytes that differ by position and by seed, so each case hashes different
// content; for example, i = 0 with seed 1 gives byte 7.
std::string Content(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + i / 977) & 0xFF);
    return s;
}

std::string Expected(const std::string& content)
{
    Sha256 digest;
    digest.Update(content.data(), content.size());
    return digest.HexDigest();
}

// Writes content to fd in pieces of the given sizes (the last repeated to the end), telling
// digest of each piece as a writer does.
void WriteInPieces(int fd, TrailingDigest& digest, const std::string& content, const std::vector<size_t>& pieces)
{
    // Pieces are taken from the list in order, and the last size repeats: 10 bytes with pieces {4,
    // 3} are written as 4, 3, 3. An empty content writes nothing, but pieces must still hold at
    // least one size.
    size_t done = 0;
    for (size_t i = 0; done < content.size(); ++i) {
        size_t n = std::min(pieces[std::min(i, pieces.size() - 1)], content.size() - done);
        // A failed ASSERT here returns only from this helper, so the calling test goes on to
        // compare digests and fails there.
        ASSERT_EQ(::write(fd, content.data() + done, n), static_cast<ssize_t>(n));
        // The digest is told of each piece only after the bytes are in the file, because past the
        // inline part it reads them back from fd.
        digest.Written(fd, content.data() + done, n);
        done += n;
    }
}

TEST(TrailingDigest, EqualsTheDigestOfTheBytesWrittenHoweverTheyCame)
{
    // The sizes sit around kInlineBytes: exactly that many, one byte more, a single piece of three
    // times it, and many mixed pieces well past it.
    constexpr size_t kInline = TrailingDigest::kInlineBytes;
    struct Case
    {
        const char* what;
        size_t size;
        std::vector<size_t> pieces;
    } cases[] = {
        {"nothing", 0, {1}},
        {"all on the writer's thread", kInline, {1000}},
        {"one byte past it", kInline + 1, {kInline, 1}},
        {"a large piece first", 3 * kInline, {3 * kInline}},
        {"many small pieces on the worker", 5 * kInline + 3, {65536, 17, 4096}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content = Content(c.size, static_cast<unsigned>(c.size));
        // O_RDWR lets the digest read the file back. O_TRUNC empties the file "f" that every case
        // reuses.
        UniqueFd fd(::open(folder.PathOf("f").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        TrailingDigest digest;
        WriteInPieces(fd.get(), digest, content, c.pieces);
        EXPECT_EQ(digest.HexDigest(), Expected(content));
        // A second call must return the same value, so HexDigest cannot consume or restart the
        // hash.
        EXPECT_EQ(digest.HexDigest(), Expected(content)); // asking again changes nothing
    }
}

TEST(TrailingDigest, ResetWhileTheWorkerHashesStartsAFileAfresh)
{
    TempFolder folder;
    // The first file is 8 MiB, so the worker is still hashing when Reset comes. The second file is
    // just past the inline part, so its digest also goes through the worker.
    const std::string first = Content(8 * 1024 * 1024, 1), second = Content(TrailingDigest::kInlineBytes + 5, 2);
    TrailingDigest digest;
    {
        UniqueFd fd(::open(folder.PathOf("a").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        WriteInPieces(fd.get(), digest, first, {1024 * 1024});
        digest.Reset(); // the worker lets go of the file before it closes
    }
    UniqueFd fd(::open(folder.PathOf("b").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    WriteInPieces(fd.get(), digest, second, {4096});
    // Only the second file's bytes may count; any leftover from the first file would change this
    // digest.
    EXPECT_EQ(digest.HexDigest(), Expected(second));
}

TEST(TrailingDigest, AFileThatCannotBeReadBackHasNoDigest)
{
    TempFolder folder;
    // O_WRONLY makes reading back fail, and the content is twice kInlineBytes so that the
    // read-back is needed. An empty string is the expected answer.
    UniqueFd fd(::open(folder.PathOf("f").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    TrailingDigest digest;
    WriteInPieces(fd.get(), digest, Content(2 * TrailingDigest::kInlineBytes, 3), {65536});
    EXPECT_EQ(digest.HexDigest(), "");
}

} // namespace
