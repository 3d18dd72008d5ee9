#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Runs one program as a child process and measures it: wall time from just before the fork
// to the moment the child is reaped, and its peak resident memory as the system reports it
// on reaping (ru_maxrss of wait4). A child still running after its time limit is killed.
class MeasuredRun
{
public:
    struct Options
    {
        std::string cwd;            // the child starts here (when not empty)
        bool quiet = false;         // standard output to /dev/null, else to the caller's stderr
        std::string outputPath;     // standard output to this file instead (when not empty)
        std::vector<std::string> env; // "NAME=value" settings added to the child's environment
        std::chrono::seconds limit{180};
        // Looked at every millisecond while the child runs: once true, the child is killed
        // and reaped, and the run counts as a success that ended then.
        std::function<bool()> done;
    };

    struct Figures
    {
        bool ok = false;        // exited with status 0 (or was done) within the time limit
        double seconds = 0;     // wall time
        long maxRssKiB = 0;     // peak resident set size of the child
        std::string failure;    // why ok is false
        std::chrono::system_clock::time_point startedWall; // just before the fork
    };

    // argv[0] is looked up in PATH when it has no "/". Its standard input is /dev/null.
    static Figures Run(const std::vector<std::string>& argv, const Options& options);

    // This process's private resident memory now (RssAnon). A forked child starts with a
    // copy of it, which may count in the child's peak until it runs the new program.
    static long OwnPrivateRssKiB();
};
