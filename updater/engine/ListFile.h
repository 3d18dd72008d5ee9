#pragma once
#include <string>
#include <vector>

#include "platform/sys/FileResult.h"
#include "updater/engine/CFileDesc.h"

// The list file format: a signed 32-bit record count, then every record as held in memory.
// The one reader and writer of lists: the engine, the publishing tool and the tests use it.
// Any thread.
class ListFile
{
public:
    // Most records a list may hold; longer lists are refused when read.
    static constexpr int kMaxRecords = 1024;

    // Reads the list at path into records. False, with records untouched, when the file
    // cannot be opened or its count is below 1 or above kMaxRecords (a file shorter than a
    // count has count 0). A file shorter than its count announces leaves the remaining
    // records zero-filled; a text field without a NUL is read as its first 259 bytes.
    static bool Read(const std::string& path, std::vector<CFileDesc>& records);

    // The bytes of a list file holding records.
    static std::vector<char> Bytes(const std::vector<CFileDesc>& records);

    // Writes the list beside path and renames it over path (never a torn list).
    // Fails, with path untouched, when it cannot be written.
    static FileResult Write(const std::string& path, const std::vector<CFileDesc>& records);

    // Copies text into a record field of 260 bytes: cut to 259 bytes, rest zero-filled.
    static void SetField(char (&field)[260], const std::string& text);

    // A record field as text: up to its first NUL, at most 259 bytes.
    static std::string GetField(const char (&field)[260]);
};
