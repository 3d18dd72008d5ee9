/*
 * Parses the configuration file line by line into CCfgLine objects owned by m_lines. Each line is
 * routed to the section opened by the last "[name]" line through m_pCurrent, which afterwards
 * points at "main" for the getters.
 */
#include "updater/engine/CCfgFile.h"

#include <cstdio>
#include <cstring>

namespace {
struct FileCloser
{
    void operator()(FILE* f) const { std::fclose(f); }
};
} // namespace

bool CCfgFile::Load(const char* path)
{
    std::unique_ptr<FILE, FileCloser> file(path ? std::fopen(path, "r") : nullptr);
    if (!file)
        return false;

    // A line longer than 1023 bytes arrives in parts, each taken as a line of its own.
    char buf[1024];
    while (std::fgets(buf, sizeof buf, file.get())) {
        // Turning "=" into a blank makes "key=value" and "key value" split into the same two
        // words.
        for (char* p = buf; *p; ++p)
            if (*p == '=')
                *p = ' ';
        auto line = std::make_unique<CCfgLine>();
        // Blank lines are dropped.
        if (line->Split(buf) == 0)
            continue;
        CCfgLine* stored = line.get();
        m_lines.push_back(std::move(line));

        char first[256] = {};
        std::strncpy(first, stored->GetWord(0), sizeof first - 1);
        size_t n = std::strlen(first);
        if (n >= 2 && first[0] == '[' && first[n - 1] == ']') {
            first[n - 1] = '\0';
            auto section = std::make_unique<CCfgSection>(first + 1);
            // A repeated section name keeps the first in the lookup table, yet the keys that
            // follow go to the new section, which FindSection does not return.
            if (!m_sections.Find(section->name.c_str()))
                m_sections.Insert(section->name.c_str(), section.get());
            m_pCurrent = section.get();
            m_allSections.push_back(std::move(section));
        } else if (m_pCurrent) {
            m_pCurrent->keys.Insert(stored->GetWord(0), stored);
            m_pCurrent->lines.push_back(stored);
        }
    }
    // Null when there is no "main" section, so every getter then returns empty.
    m_pCurrent = FindSection("main");
    return true;
}

const char* CCfgFile::GetString(const char* key) const
{
    if (!m_pCurrent)
        return "";
    const CCfgLine* line = m_pCurrent->keys.Find(key);
    if (!line || line->GetWordCount() < 2)
        return "";
    return line->GetWord(1);
}

int CCfgFile::GetInt(const char* key) const
{
    const char* p = GetString(key);
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    uint32_t value = 0; // wraps like the platform's 32-bit arithmetic instead of overflowing
    while (*p >= '0' && *p <= '9')
        value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    // Example: "-7" gives value 7 and 0u - 7, which converts back to -7; "12abc" gives 12.
    return static_cast<int>(negative ? 0u - value : value);
}
