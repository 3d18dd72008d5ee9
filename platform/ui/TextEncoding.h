#pragma once
#include <string>

// Internal to platform/ui: the layer's text is bytes in the locale's encoding, the toolkit
// and Pango take UTF-8 only. Any thread.
class TextEncoding
{
public:
    // text as UTF-8: unchanged when it is valid UTF-8 already, converted from the locale's
    // encoding otherwise; bytes that fit neither become replacement characters.
    static std::string ToUtf8(const std::string& text);
};
