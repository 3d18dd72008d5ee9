#pragma once
#include <string>

#include "platform/sys/ThreadChecker.h"

// A program this process starts and keeps an eye on: whether it still runs, how it ended,
// and ending it. For the updater, which must see the client it started end or crash. One
// thread. The program is not ended when the object goes: it runs on, detached.
class WatchedProcess
{
public:
    WatchedProcess() = default;
    ~WatchedProcess() = default;
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    // Starts program with no arguments in workingFolder, with this process's environment
    // plus the variable envName set to envValue (none when envName is empty). Forgets an
    // earlier program. False when it cannot be started.
    bool Start(const std::string& program, const std::string& workingFolder, const std::string& envName,
               const std::string& envValue);

    // Whether the program started last has ended (it is then reaped); false when none was
    // started or it runs.
    bool HasEnded();

    // How it ended, for diagnostics ("exit status 1", "killed by signal 9"); "" while it runs.
    const std::string& EndText() const { return m_strEnd; }

    // Ends a program that still runs: SIGTERM, then SIGKILL when it has not ended within
    // graceMs, and reaps it. True when it is gone (or never ran).
    bool End(int graceMs);

private:
    ThreadChecker m_thread;
    int m_pid = 0;
    std::string m_strEnd;
};
