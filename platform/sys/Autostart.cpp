/*
 * Builds and installs an XDG autostart desktop entry. Folder picks the system-wide autostart
 * folder from $XDG_CONFIG_DIRS. EntryText escapes each value as a desktop-entry string and quotes
 * the program path as an Exec argument. Register makes the folder tree, then writes the entry
 * through a ReplacingFile in the order open, set mode, write, commit, and stops at the first step
 * that fails. A failed step's reason goes to a diagnostic line, and Register returns false.
 */
#include "platform/sys/Autostart.h"

#include <cstdlib>
#include <filesystem>

#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/ReplacingFile.h"

namespace {

// A value of type string: backslash, and the characters a line cannot hold, escaped.
std::string EscapeValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    // Only a leading space needs the \s form; spaces elsewhere in a value are kept as they are.
    if (!out.empty() && out[0] == ' ')
        out.replace(0, 1, "\\s");
    return out;
}

// One argument of an Exec line: in double quotes, with the characters that keep a meaning
// there escaped, and "%" doubled (field codes).
std::string QuoteArgument(const std::string& argument)
{
    std::string out = "\"";
    for (char c : argument) {
        // Inside double quotes these four characters would still be taken as special, so each gets
        // a backslash before it.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c;
        // Percent is doubled after it is copied, so "50%" becomes "50%%" and is not read as a
        // field code.
        if (c == '%')
            out += '%';
    }
    return out + "\"";
}

} // namespace

std::string Autostart::Folder()
{
    std::string dirs = std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "";
    size_t start = 0;
    // The test is <= so that an empty or trailing entry is still examined. "relative:/opt/xdg"
    // skips the relative entry and gives "/opt/xdg/autostart". An unset or empty variable gives
    // one empty entry, which reaches the break.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && dir[0] == '/')
            return dir + "/autostart";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "/etc/xdg/autostart";
}

std::string Autostart::EntryText(const std::string& name, const std::string& programPath)
{
    std::string folder = std::filesystem::path(programPath).parent_path().string();
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + EscapeValue(name) + "\n"
           "Exec=" + EscapeValue(QuoteArgument(programPath)) + "\n"
           "Path=" + EscapeValue(folder) + "\n"
           "Terminal=false\n";
}

bool Autostart::Register(const std::string& name, const std::string& programPath)
{
    const std::string folder = Folder();
    const std::string path = folder + "/" + name + ".desktop";
    FileResult written = FileOps::CreateFolderTree(folder);
    if (written) {
        const std::string text = EntryText(name, programPath);
        ReplacingFile file;
        written = file.Open(path);
        if (written) {
            // The mode is set before the content is written: 0644 lets every user read the entry.
            file.SetMode(0644);
            written = file.Write(text.data(), text.size());
        }
        if (written)
            written = file.Commit();
    }
    if (!written)
        Diagnostics::Printf("autostart entry %s not written: %s", path.c_str(), written.Message().c_str());
    return static_cast<bool>(written);
}
