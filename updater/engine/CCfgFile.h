#pragma once
#include <memory>
#include <vector>

#include "updater/engine/CCfgLine.h"
#include "updater/engine/CCfgSection.h"
#include "updater/engine/CNameTable.h"

// The engine's own reader of its configuration file. A line's first word is its key and its
// second word its value; "=" counts as a blank; "[name]" as a line's first word opens a
// section. No comments, quotes or escapes. Used on one thread, created and dropped within
// one call.
class CCfgFile
{
public:
    CCfgFile() = default;
    CCfgFile(const CCfgFile&) = delete;
    CCfgFile& operator=(const CCfgFile&) = delete;

    // True when the file opens, whatever it holds; the current section is then "main"
    // (or none). False when it cannot be opened; the object stays empty.
    bool Load(const char* path);

    // The first section of that name (ASCII case ignored), or null.
    CCfgSection* FindSection(const char* name) const { return m_sections.Find(name); }
    void SetSection(CCfgSection* section) { m_pCurrent = section; }

    // The value of key in the current section: its line's second word. Never null; "" when
    // there is no current section, no such key or no second word. Valid while this lives.
    const char* GetString(const char* key) const;

    // Decimal integer at the start of GetString(key); 0 when there are no digits.
    int GetInt(const char* key) const;

private:
    std::vector<std::unique_ptr<CCfgLine>> m_lines;
    CCfgSection* m_pCurrent = nullptr;
    CNameTable<CCfgSection> m_sections;
    std::vector<std::unique_ptr<CCfgSection>> m_allSections;
};
