/*
 * Both profile readers share one scanner: Lookup reads the file line by line on each call, tracks
 * whether the current section header matches, and returns the first matching key's trimmed,
 * unquoted value, or nothing. The string reader copies that value or the trimmed default into the
 * caller's buffer; the integer reader parses the value itself.
 */
#include "platform/sys/Profile.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/AsciiCase.h"

namespace {

std::string_view Trim(std::string_view s)
{
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

std::optional<std::string> Lookup(const char* section, const char* key, const char* path)
{
    if (!section || !key || !path)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string_view wantSection = Trim(section), wantKey = Trim(key);
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            // A header without ']' takes the rest of the line as its name.
            std::string_view name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            inSection = AsciiCase::Equal(name, wantSection);
            continue;
        }
        if (!inSection)
            continue;
        size_t eq = t.find('=');
        if (eq == std::string_view::npos || !AsciiCase::Equal(Trim(t.substr(0, eq)), wantKey))
            continue;
        std::string_view value = Trim(t.substr(eq + 1));
        // Only a matching pair is dropped: 'abc' gives abc, but 'abc" keeps both quotes.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace

unsigned GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buf, size_t size, const char* path)
{
    if (!buf || size == 0)
        return 0;
    std::optional<std::string> value = Lookup(section, key, path);
    std::string out = value ? *value : std::string(Trim(defaultValue ? defaultValue : ""));
    // Cut to size - 1 to leave room for the NUL: with size 4, "hello" copies "hel" and returns 3.
    size_t n = std::min(out.size(), size - 1);
    std::memcpy(buf, out.data(), n);
    buf[n] = '\0';
    return static_cast<unsigned>(n);
}

int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* path)
{
    std::optional<std::string> value = Lookup(section, key, path);
    if (!value || value->empty())
        return defaultValue;
    const char* p = value->c_str();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long n = 0;
    // Stops at the first non-digit or once past 32 bits, so "-7x" reads 7 and returns -7, and text
    // without digits gives 0.
    while (*p >= '0' && *p <= '9' && n <= 0xFFFFFFFFLL)
        n = n * 10 + (*p++ - '0');
    // Values beyond 32 bits wrap as the platform's unsigned arithmetic does.
    unsigned u = static_cast<unsigned>(n);
    return static_cast<int>(negative ? 0u - u : u);
}
