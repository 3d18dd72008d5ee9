#pragma once
#include <chrono>
#include <string>
#include <vector>

// Runs one program as a child process and measures it: wall time from just before the fork
// to the moment the child is reaped, and its peak resident memory as the system reports it
// on reaping (ru_maxrss of wait4). A child still running after its time limit is killed.
class MeasuredRun
{
public:
    struct Figures
    {
        bool ok = false;        // exited with status 0 within the time limit
        double seconds = 0;     // wall time
        long maxRssKiB = 0;     // peak resident set size of the child
        std::string failure;    // why ok is false
    };

    // argv[0] is looked up in PATH when it has no "/". The child starts in folder cwd (when
    // not empty); its standard output goes to the caller's standard error, or to /dev/null
    // when quiet. Its standard input is /dev/null.
    static Figures Run(const std::vector<std::string>& argv, const std::string& cwd, bool quiet,
                       std::chrono::seconds limit);

    // This process's private resident memory now (RssAnon). A forked child starts with a
    // copy of it, which may count in the child's peak until it runs the new program.
    static long OwnPrivateRssKiB();
};
