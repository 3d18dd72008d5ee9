#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes the benchmark's test files, in pieces of at most 1 MiB so that the writing process
// stays small (a forked child starts with its parent's memory).
class BenchData
{
public:
    explicit BenchData(uint64_t seed) : m_state(seed | 1) {}

    // size bytes of pseudo-random data (incompressible).
    bool WriteRandom(const std::string& path, uint64_t size);

    // size bytes of text-like content: words of a fixed made-up vocabulary drawn with a
    // skewed distribution, numbers, punctuation and lines. Deflate shrinks it to roughly a
    // third, with real work for the match finder.
    bool WriteText(const std::string& path, uint64_t size);

    // A number in [low, high].
    uint64_t Between(uint64_t low, uint64_t high) { return low + Next() % (high - low + 1); }

private:
    uint64_t Next();
    void BuildVocabulary();

    uint64_t m_state;
    std::vector<std::string> m_words;
};
