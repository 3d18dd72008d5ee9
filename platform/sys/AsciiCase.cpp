/*
 * Folds only the bytes A-Z to lower case, through the per-character Lower of the header; Equal and
 * StartsWith fold pairs in place without building strings.
 */
#include "platform/sys/AsciiCase.h"

std::string AsciiCase::Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = Lower(c);
    return out;
}

bool AsciiCase::Equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool AsciiCase::StartsWith(std::string_view text, std::string_view prefix)
{
    // The size test comes first, so substr is only reached when text is long enough to hold all of
    // prefix.
    return text.size() >= prefix.size() && Equal(text.substr(0, prefix.size()), prefix);
}
