/*
 * Keeps the refused list identities as a text file of one identity per line beside the local list.
 * Contains scans for an exact line. Add rewrites the whole file with the new identity appended. A
 * missing or unreadable file reads as empty.
 */
#include "updater/engine/RefusedLists.h"

#include <sstream>
#include <vector>

#include "platform/sys/FileOps.h"

namespace {
std::string ReadText(const std::string& path)
{
    std::vector<char> bytes;
    return FileOps::ReadAll(path, bytes) ? std::string(bytes.begin(), bytes.end()) : std::string();
}
} // namespace

bool RefusedLists::Contains(const std::string& localListPath, const std::string& identity)
{
    // An empty identity never matches, not even an empty line in the file.
    if (identity.empty())
        return false;
    std::istringstream lines(ReadText(localListPath + kSuffix));
    // Lines are compared exactly, with no trimming, so a line ending in CR does not match.
    for (std::string line; std::getline(lines, line);)
        if (line == identity)
            return true;
    return false;
}

FileResult RefusedLists::Add(const std::string& localListPath, const std::string& identity)
{
    // A newline would split the identity into two lines that Contains could never match as one.
    if (identity.empty() || identity.find('\n') != std::string::npos)
        return FileResult::Refused("not a list's identity");
    if (Contains(localListPath, identity))
        return FileResult();
    // The file is rewritten in full through WriteReplacing rather than appended to.
    std::string text = ReadText(localListPath + kSuffix) + identity + "\n";
    return FileOps::WriteReplacing(localListPath + kSuffix, text.data(), text.size());
}
