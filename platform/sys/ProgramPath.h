#pragma once
#include <string>

// Where the running program lives. Every file the programs keep (settings, lists, packs)
// is found relative to this folder, so an installed folder works wherever it is copied.
class ProgramPath
{
public:
    // Full path of the running executable, or "" when the system cannot tell.
    // Any thread.
    static std::string FullPath();

    // The executable's folder without a trailing separator, or "" when unknown.
    static std::string Folder();
};
