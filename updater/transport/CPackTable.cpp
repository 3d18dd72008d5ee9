/*
 * Reads the pack settings file into a table of pack passwords and answers lookups from it. Load
 * checks the file's kind and size, then walks it line by line, tracking which section is open. It
 * matches each [packs] key against the fixed list of known packs, decodes the hex password and
 * checks its length. Rows are filled in list order only when every known pack is set exactly once.
 * Any failure leaves the rows empty, with a problem text that names the file. IsKnownPack consults
 * only the fixed list; FindPassword consults only the loaded rows.
 */
#include "updater/transport/CPackTable.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

struct tagKnownPack
{
    const char* szName;
    size_t nPasswordLength;
};

// Table order and password lengths of the packs the updater knows.
constexpr tagKnownPack kKnownPacks[] = {
    {"sound.paq", 22}, {"texture.paq", 22}, {"ui.paq", 21}, {"Particles.paq", 22}, {"path.paq", 22},
};
constexpr size_t kKnownCount = sizeof(kKnownPacks) / sizeof(kKnownPacks[0]);
// Content above 65536 bytes is refused before any line is parsed.
constexpr size_t kMaxFileSize = 64 * 1024;

std::string Trimmed(const std::string& s)
{
    const char* blanks = " \t\r\n";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    size_t last = s.find_last_not_of(blanks);
    // For "  ab \r", first is 2 and last is 3, so substr(2, 2) yields "ab".
    return s.substr(first, last - first + 1);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes hex into bytes; false for an odd count, a non-hex character or a byte 00.
bool DecodeHex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]);
        int lo = HexDigit(hex[i + 1]);
        // A 00 byte is refused because the password is later stored and returned zero-terminated,
        // so it would cut the password short.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

} // namespace

bool CPackTable::Load(const std::string& path)
{
    m_vecRows.clear();
    m_strProblem.clear();
    auto fail = [&](const std::string& what) {
        m_strProblem = path + ": " + what;
        return false;
    };
    try {
        struct stat st;
        std::ifstream file(path, std::ios::binary);
        // The path must both stat as a regular file and open as a stream, so a directory fails
        // with the same text as a missing file.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !file)
            return fail("cannot be read");
        std::ostringstream content;
        content << file.rdbuf();
        if (file.bad())
            return fail("cannot be read");
        if (content.str().size() > kMaxFileSize)
            return fail("is too large");

        std::string passwords[kKnownCount];
        bool seen[kKnownCount] = {};
        std::istringstream lines(content.str());
        std::string line;
        bool first = true;
        bool inAnySection = false;
        bool inPacks = false;
        int lineNo = 0;
        while (std::getline(lines, line)) {
            ++lineNo;
            // Only the first line may carry the three-byte UTF-8 byte-order mark; it is removed
            // before trimming so that a leading header still starts with '['.
            if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)  // byte-order mark
                line.erase(0, 3);
            first = false;
            line = Trimmed(line);
            if (line.empty() || line[0] == ';' || line[0] == '#')
                continue;
            const std::string where = "line " + std::to_string(lineNo);
            if (line.front() == '[') {
                // Any section header, even an unknown one, makes later settings legal, but only an
                // exact "[packs]" turns on key parsing.
                if (line.back() != ']')
                    return fail(where + " is not a section header");
                inAnySection = true;
                inPacks = line == "[packs]";
                continue;
            }
            size_t eq = line.find('=');
            // A setting before any header, or a line without '=', fails the whole load, even
            // inside sections that are otherwise skipped.
            if (!inAnySection || eq == std::string::npos)
                return fail(where + " is not a setting of a section");
            if (!inPacks)
                continue;
            std::string key = Trimmed(line.substr(0, eq));
            std::string value = Trimmed(line.substr(eq + 1));
            size_t row = 0;
            // The row found is an index into passwords and seen, so rows come out in list order
            // whatever order the file uses.
            while (row < kKnownCount && key != kKnownPacks[row].szName)
                ++row;
            if (row == kKnownCount)
                return fail(where + ": [packs] has no pack named " + key);
            if (seen[row])
                return fail(where + ": [packs] " + key + " is set twice");
            // The length is checked on the decoded bytes, so "ui.paq" needs 42 hex digits and the
            // others need 44.
            if (!DecodeHex(value, passwords[row]) || passwords[row].size() != kKnownPacks[row].nPasswordLength)
                return fail(where + ": [packs] " + key + " is not a password of its length in hex");
            seen[row] = true;
        }

        // Rows are built locally and moved in only after every pack has passed, so a failure never
        // leaves a partial table.
        std::vector<tagPackRow> rows(kKnownCount);
        for (size_t i = 0; i < kKnownCount; ++i) {
            if (!seen[i])
                return fail(std::string("[packs] ") + kKnownPacks[i].szName + " is missing");
            std::strcpy(rows[i].szPackName, kKnownPacks[i].szName);
            std::memcpy(rows[i].szPassword, passwords[i].data(), passwords[i].size());
            rows[i].szPassword[passwords[i].size()] = '\0';
        }
        m_vecRows = std::move(rows);
        return true;
    } catch (...) {
        m_vecRows.clear();
        m_strProblem = path + ": cannot be read";
        return false;
    }
}

// This lookup depends only on the fixed list, so it works before Load and after a failed one.
bool CPackTable::IsKnownPack(const char* packName)
{
    if (!packName)
        return false;
    for (const tagKnownPack& known : kKnownPacks) {
        if (std::strcmp(known.szName, packName) == 0)
            return true;
    }
    return false;
}

const char* CPackTable::FindPassword(const char* packName) const
{
    if (!packName)
        return nullptr;
    // After a failed Load the rows are empty, so every lookup returns null.
    for (const tagPackRow& row : m_vecRows) {
        if (std::strcmp(row.szPackName, packName) == 0)
            return row.szPassword;
    }
    return nullptr;
}
