#pragma once
#include <string>

// A program's per-user settings: integers by name in $XDG_CONFIG_HOME/qorweb/<program>.conf
// (a key file, group "Settings"). Any thread; the file is read and written afresh on every
// call.
class UserSettings
{
public:
    explicit UserSettings(std::string program) : m_strProgram(std::move(program)) {}

    // The value, or defaultValue when the file, the key or a number is missing.
    int GetInt(const char* key, int defaultValue) const;
    // Writes the value, keeping the file's other keys. False when it cannot be written.
    bool WriteInt(const char* key, int value) const;

    std::string FilePath() const;

private:
    std::string m_strProgram;
};
