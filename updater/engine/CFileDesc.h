#pragma once
#include <cstddef>
#include <cstdint>

// One record of a file list, stored in list files exactly as held here (little-endian,
// 1316 bytes). The text fields are NUL-terminated bytes; a field without a NUL is read as
// its first 259 bytes.
struct CFileDesc
{
    char m_szStamp[260];      // compared without ASCII case to decide whether the file changed
    int32_t m_nPackFlag;      // 1: an entry of a pack; anything else: a plain file
    char m_szPackName[260];   // packed: the pack's file name (pack table key)
    char m_szPackPath[260];   // packed: the pack's path relative to the program folder
    char m_szTargetPath[260]; // plain: destination relative to the program folder; packed: entry name
    char m_szFileName[260];   // name on the server below the root, "\" separated; the record's key
    int32_t m_nFileSize;      // bytes; compared exactly, summed as unsigned 32-bit
    int32_t m_nExtra1;        // carried unchanged
    int32_t m_nExtra2;        // carried unchanged
};

static_assert(sizeof(CFileDesc) == 1316);
static_assert(offsetof(CFileDesc, m_szStamp) == 0);
static_assert(offsetof(CFileDesc, m_nPackFlag) == 260);
static_assert(offsetof(CFileDesc, m_szPackName) == 264);
static_assert(offsetof(CFileDesc, m_szPackPath) == 524);
static_assert(offsetof(CFileDesc, m_szTargetPath) == 784);
static_assert(offsetof(CFileDesc, m_szFileName) == 1044);
static_assert(offsetof(CFileDesc, m_nFileSize) == 1304);
static_assert(offsetof(CFileDesc, m_nExtra1) == 1308);
static_assert(offsetof(CFileDesc, m_nExtra2) == 1312);
