#pragma once
#include <string>

// Starting a program at every user's login: an XDG autostart desktop entry in the system-wide
// autostart folder, "autostart" below the first absolute folder of $XDG_CONFIG_DIRS
// (default /etc/xdg). Any thread.
class Autostart
{
public:
    // Writes "<name>.desktop" there (over an older entry, in one step; the autostart folder is
    // made when missing) so that the program at programPath starts at login in its own
    // folder. False, with nothing written and nothing shown to the user, when the folder or
    // the entry cannot be written (writing there usually needs administrator rights); a
    // diagnostic line gives the reason.
    static bool Register(const std::string& name, const std::string& programPath);

    // The autostart folder now.
    static std::string Folder();
    // The entry's text: a valid desktop entry (Type, Name, Exec with the path quoted as the
    // desktop-entry rules ask, Path with the program's folder).
    static std::string EntryText(const std::string& name, const std::string& programPath);
};
