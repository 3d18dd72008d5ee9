/*
 * Reads and writes the binary list format: a 4-byte count, then the CFileDesc records copied byte
 * for byte. The static_assert ties the count's byte order to the host's. Read bounds the count,
 * terminates every text field, and only then hands the records over. SetField and GetField move
 * text in and out of the 260-byte fields within the same 259-byte limit that Read enforces.
 */
#include "updater/engine/ListFile.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/sys/FileOps.h"

static_assert(std::endian::native == std::endian::little, "list files are little-endian as held in memory");

bool ListFile::Read(const std::string& path, std::vector<CFileDesc>& records)
{
    if (path.empty())
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    int32_t count = 0;
    // A short read sets count to 0, which the range check below refuses.
    if (std::fread(&count, 1, sizeof count, file.get()) != sizeof count)
        count = 0;
    if (count < 1 || count > kMaxRecords)
        return false;
    std::vector<CFileDesc> read(static_cast<size_t>(count), CFileDesc{});
    // A file shorter than its count leaves the remaining records zero-filled.
    std::fread(read.data(), sizeof(CFileDesc), read.size(), file.get());
    for (CFileDesc& r : read) {
        // Byte 259 is forced to NUL so that GetField and C-string uses of the field stop inside
        // it, even for a file with no terminator.
        for (char* field : {r.m_szStamp, r.m_szPackName, r.m_szPackPath, r.m_szTargetPath, r.m_szFileName})
            field[259] = '\0';
    }
    records = std::move(read);
    return true;
}

std::vector<char> ListFile::Bytes(const std::vector<CFileDesc>& records)
{
    // Example: 3 records take 4 + 3 × sizeof(CFileDesc) bytes. An empty list is just the 4-byte
    // count 0, which Read would then refuse.
    std::vector<char> bytes(4 + records.size() * sizeof(CFileDesc));
    int32_t count = static_cast<int32_t>(records.size());
    std::memcpy(bytes.data(), &count, 4);
    if (!records.empty())
        std::memcpy(bytes.data() + 4, records.data(), records.size() * sizeof(CFileDesc));
    return bytes;
}

FileResult ListFile::Write(const std::string& path, const std::vector<CFileDesc>& records)
{
    std::vector<char> bytes = Bytes(records);
    return FileOps::WriteReplacing(path, bytes.data(), bytes.size());
}

void ListFile::SetField(char (&field)[260], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    // Example: a 300-byte text keeps its first 259 bytes, and byte 259 stays 0 from the memset.
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof field - 1));
}

std::string ListFile::GetField(const char (&field)[260])
{
    // strnlen bounded to 259 never reads past the field, even when it holds no NUL.
    return std::string(field, strnlen(field, sizeof field - 1));
}
