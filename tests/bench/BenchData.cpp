/*
 * Fills benchmark files from one xorshift generator. WriteRandom writes its raw output, while
 * WriteText first builds a vocabulary from the same stream and then strings words, numbers and
 * separators together. Both write through a buffer of one piece (1 MiB) that is reused, and both
 * cut the last piece to the requested size, so the bytes written depend only on the seed and on
 * the order of calls.
 */
#include "tests/bench/BenchData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kPieceBytes = 1 << 20;
constexpr size_t kVocabularyWords = 4096;

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

uint64_t BenchData::Next()
{
    // xorshift64*: fast and good enough for test content.
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1DULL;
}

bool BenchData::WriteRandom(const std::string& path, uint64_t size)
{
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    // One piece is 131072 words of 8 bytes; a last piece shorter than 1 MiB writes only its first
    // n bytes.
    std::vector<uint64_t> piece(kPieceBytes / sizeof(uint64_t));
    while (size > 0) {
        for (uint64_t& word : piece)
            word = Next();
        size_t n = static_cast<size_t>(std::min<uint64_t>(size, kPieceBytes));
        if (std::fwrite(piece.data(), 1, n, f.get()) != n)
            return false;
        size -= n;
    }
    // Releasing first keeps the deleter from closing the file again, and fclose's result reports a
    // failed final flush.
    return std::fclose(f.release()) == 0;
}

void BenchData::BuildVocabulary()
{
    static const char kLetters[] = "etaoinshrdlcumwfgypbvkjxqz";
    m_words.reserve(kVocabularyWords);
    for (size_t i = 0; i < kVocabularyWords; ++i) {
        std::string word;
        size_t length = static_cast<size_t>(Between(2, 11));
        for (size_t j = 0; j < length; ++j) {
            // Squaring a uniform number favours the common letters.
            uint64_t r = Between(0, 25);
            // Every r from 0 to 5 gives index 0 ('e'), while index 24 needs r = 25, so the early
            // letters come far more often.
            word.push_back(kLetters[(r * r) / 26]);
        }
        m_words.push_back(std::move(word));
    }
}

bool BenchData::WriteText(const std::string& path, uint64_t size)
{
    if (m_words.empty())
        BuildVocabulary();
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    std::string piece;
    piece.reserve(kPieceBytes + 64);
    size_t lineLength = 0;
    while (size > 0) {
        piece.clear();
        // One token and its separator may carry the piece past kPieceBytes or past size. The 64
        // extra reserved bytes hold that overshoot, and the write below cuts off the tail, so a
        // file can end inside a word.
        while (piece.size() < kPieceBytes && piece.size() < size) {
            uint64_t r = Next();
            const size_t before = piece.size();
            if (r % 17 == 0) {
                char number[24];
                std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>((r >> 20) % 100000));
                piece += number;
            } else {
                // A skewed pick: low indexes are far more frequent, as in real text.
                uint64_t u = (r >> 8) % kVocabularyWords;
                // u cubed over 4096 squared stays below 4096. For example, u = 2048 gives index
                // 512, so half of the picks fall in the first eighth of the vocabulary, and 4095
                // cubed still fits in 64 bits.
                piece += m_words[(u * u * u) / (kVocabularyWords * kVocabularyWords)];
            }
            lineLength += piece.size() - before;
            // A ". " does not end the line; only the newline branch resets lineLength, which
            // counts words and numbers but not separators and carries over between pieces.
            if (r % 13 == 0) {
                piece += ". ";
            } else if (lineLength > 72) {
                piece += "\n";
                lineLength = 0;
            } else {
                piece += (r % 7 == 0) ? ", " : " ";
            }
        }
        size_t n = static_cast<size_t>(std::min<uint64_t>(size, piece.size()));
        if (std::fwrite(piece.data(), 1, n, f.get()) != n)
            return false;
        size -= n;
    }
    return std::fclose(f.release()) == 0;
}
