/*
 * Pure string helpers: separator conversion, joining, and a depth count that tells whether a
 * relative name stays below its starting folder.
 */
#include "platform/sys/LocalPath.h"

std::string LocalPath::FromListName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string LocalPath::Join(std::string_view a, std::string_view b)
{
    std::string out(a);
    if (out.empty() || out.back() != '/')
        out += '/';
    out += b;
    return out;
}

bool LocalPath::IsConfinedRelative(std::string_view name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false; // drive letter
    int depth = 0;
    size_t start = 0;
    // Runs to size inclusive so that a trailing separator yields a last empty part; empty and "."
    // parts leave the depth alone.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    // "a/../b" goes 1, 0, 1 and passes; "a/.." ends at 0 and fails, since it names the start
    // itself.
    return depth > 0;
}
