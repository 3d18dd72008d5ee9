/*
 * Copies one line and splits the copy in place into up to 32 words, each recorded by offset,
 * length and a pointer into the owned copy.
 */
#include "updater/engine/CCfgLine.h"

#include <cstring>

int CCfgLine::Split(const char* text)
{
    size_t length = std::strlen(text);
    // The buffer is zero-filled with one extra byte, so the copy ends in a NUL although memcpy
    // stops before it.
    m_pText.reset(new char[length + 1]());
    std::memcpy(m_pText.get(), text, length);
    m_nLength = static_cast<int32_t>(length);
    m_nWordCount = 0;

    auto isWordByte = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
    size_t i = 0;
    while (i < length && m_nWordCount < kMaxWords) {
        while (i < length && !isWordByte(m_pText[i]))
            ++i;
        if (i >= length)
            break;
        size_t start = i;
        while (i < length && isWordByte(m_pText[i]))
            ++i;
        Word& w = m_words[m_nWordCount++];
        w.nOffset = static_cast<int32_t>(start);
        w.nLength = static_cast<int32_t>(i - start);
        w.pText = m_pText.get() + start;
        // Example: "ab cd\n" gives "ab" at 0 with length 2 and "cd" at 3 with length 2, the blank
        // and the newline overwritten by NULs.
        m_pText[i] = '\0'; // i == length writes the terminator the copy already has
        ++i;
    }
    return m_nWordCount;
}

const char* CCfgLine::GetWord(int i) const
{
    return i >= 0 && i < m_nWordCount ? m_words[i].pText : "";
}
