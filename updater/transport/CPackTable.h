#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The pack table: the known zip packs and their passwords, in the fixed order "sound.paq",
// "texture.paq", "ui.paq", "Particles.paq", "path.paq". The passwords are not part of the
// program; they are read from the settings file kFileName in the program folder:
//
//     [packs]
//     sound.paq=<password as hex>
//     ...
//
// Every known pack must appear exactly once in section [packs], with a password of its
// fixed length (21 bytes for "ui.paq", 22 for the others) written as hex digits, no byte 00.
// Blank lines and lines starting with ";" or "#" are ignored, and so are other sections.
//
// A missing, unreadable or malformed file (any line or value breaking these rules, an
// unknown or repeated key in [packs], a pack missing) leaves the table empty: every lookup
// then fails, and GetProblem says what is wrong (never a password). The engine then counts
// files meant for a known pack as not installed.
//
// Load before use on one thread; lookups are const and safe from any thread afterwards.
// Passwords are never logged.
class CPackTable
{
public:
    static constexpr const char* kFileName = "packs.ini";

    CPackTable() = default;

    // Replaces the table with the file's rows. False, with the table empty, when the file
    // is missing, unreadable or malformed.
    bool Load(const std::string& path);

    // What the last Load found wrong, naming the file and the setting; "" after a good load.
    const std::string& GetProblem() const { return m_strProblem; }

    // True for the five pack names the updater knows (exact, case-sensitive).
    static bool IsKnownPack(const char* packName);

    // The zero-terminated password of the row named packName (exact, case-sensitive
    // comparison, in table order), or null when no row has that name.
    const char* FindPassword(const char* packName) const;

    size_t GetCount() const { return m_vecRows.size(); }

private:
    struct tagPackRow
    {
        char szPackName[260];
        char szPassword[260];
    };

    std::vector<tagPackRow> m_vecRows;
    std::string m_strProblem;
};
