#pragma once
#include <string>

// Starting other programs. Any thread.
class ProcessLauncher
{
public:
    // Starts the program named by the first word of commandLine (searched on PATH when it
    // has no folder part), with the rest of the line as its arguments, split by shell quoting
    // rules but never run through a shell. The new process inherits this one's environment
    // and current folder and no open descriptors beyond the standard three.
    // Returns false when the line is empty or the program cannot be started.
    static bool StartCommandLine(const std::string& commandLine);

    // Opens a program file the way the desktop's "open" verb does for a program: starts it
    // with no arguments in workingFolder ("" for this one's), detached. False when it cannot
    // be started (missing, not executable).
    static bool Open(const std::string& program, const std::string& workingFolder);
};
