#pragma once
#include <cstddef>

// Reading of settings files of the "[section] key=value" kind with the profile rules the
// programs' settings files were written for:
// - section and key names compare without regard to ASCII case; the first match wins;
// - blanks and tabs around names and values are trimmed, CR/LF line ends accepted;
// - a value enclosed in a matching pair of quotes (" or ') loses them;
// - lines whose first non-blank byte is ';' are comments;
// - a missing file, section or key gives the default.
// Any thread; the file is read afresh on every call.

// Copies the value (or the default) into buf, cut to size - 1 bytes and NUL-terminated.
// Returns the number of bytes copied, without the NUL. buf may be null only when size is 0.
unsigned GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buf, size_t size, const char* path);

// The value read as a decimal integer (optional sign, digits up to the first other byte,
// 0 when there are none); the default when the key is missing or its value is empty.
int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* path);
