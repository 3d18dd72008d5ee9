#pragma once
#include <string>

// Content digests of files. Any thread.
class FileDigest
{
public:
    // Lower-case hex SHA-256 of the file's content, or "" when it cannot be read.
    static std::string Sha256Hex(const std::string& path);
};
