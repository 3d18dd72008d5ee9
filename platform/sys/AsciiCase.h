#pragma once
#include <string>
#include <string_view>

// Case folding of the ASCII letters A-Z alone, whatever the locale: names in update lists,
// packs and settings are compared this way by the engine, the packs and the publisher, which
// must agree byte for byte. Every other byte (UTF-8 included) is left as it is. Any thread.
struct AsciiCase
{
    static constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
    static std::string Lower(std::string_view text);
    // Equal once both are folded (the same length included).
    static bool Equal(std::string_view a, std::string_view b);
    static bool StartsWith(std::string_view text, std::string_view prefix);
};
