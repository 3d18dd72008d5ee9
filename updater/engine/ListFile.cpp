#include "updater/engine/ListFile.h"

#include <cstdint>
#include <bit>
#include <cstring>

#include "platform/sys/FileOps.h"

static_assert(std::endian::native == std::endian::little, "list files are little-endian as held in memory");

bool ListFile::Write(const std::string& path, const std::vector<CFileDesc>& records)
{
    std::vector<char> bytes(4 + records.size() * sizeof(CFileDesc));
    int32_t count = static_cast<int32_t>(records.size());
    std::memcpy(bytes.data(), &count, 4);
    if (!records.empty())
        std::memcpy(bytes.data() + 4, records.data(), records.size() * sizeof(CFileDesc));
    return FileOps::WriteReplacing(path, bytes.data(), bytes.size());
}

void ListFile::SetField(char (&field)[260], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof field - 1));
}

std::string ListFile::GetField(const char (&field)[260])
{
    return std::string(field, strnlen(field, sizeof field - 1));
}
