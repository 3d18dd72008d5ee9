#pragma once
#include <cstdint>
#include <memory>

// One stored line of a configuration file, split into words. Separators are all bytes of
// value 0x20 and below; every other byte (double-byte characters included) belongs to a word.
class CCfgLine
{
public:
    static constexpr int kMaxWords = 32;

    struct Word
    {
        int32_t nOffset = 0; // start in the copy
        int32_t nLength = 0; // bytes
        char* pText = nullptr;
    };

    CCfgLine() = default;
    CCfgLine(const CCfgLine&) = delete;
    CCfgLine& operator=(const CCfgLine&) = delete;

    // Copies text (up to its NUL) and splits the copy into at most 32 words, writing a NUL
    // after each. Returns the word count; words after the 32nd are ignored.
    int Split(const char* text);

    int GetWordCount() const { return m_nWordCount; }
    // The i-th word, NUL-terminated; "" for a slot at or beyond the word count.
    const char* GetWord(int i) const;
    int32_t GetLength() const { return m_nLength; }

private:
    std::unique_ptr<char[]> m_pText;
    int32_t m_nLength = 0;
    int m_nWordCount = 0;
    Word m_words[kMaxWords];
};
