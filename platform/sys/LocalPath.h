#pragma once
#include <string>
#include <string_view>

// The one place where names written with "\" separators (file lists, settings) become local
// paths or URL paths. Local paths on this system use "/".
class LocalPath
{
public:
    // Every "\" turned into "/"; nothing else changes.
    static std::string FromListName(std::string_view name);

    // a + "/" + b, without doubling a separator that a already ends with.
    static std::string Join(std::string_view a, std::string_view b);

    // True when a name taken from outside input (a list record, a setting) stays inside the
    // folder it is meant relative to: not absolute, no drive letter, no ".." part that climbs
    // above the start, not empty. Both "\" and "/" count as separators.
    static bool IsConfinedRelative(std::string_view name);
};
