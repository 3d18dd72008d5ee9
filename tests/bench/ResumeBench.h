#pragma once
#include <string>

// The benchmark's section for resumed downloads: a full engine run (a child process from a
// program folder of its own) fetching one 50 MiB file whose every answer the local server
// cuts after 5 MiB. Prints the bytes received against the file's size (target: at most 1.1
// times) and whether the file was installed whole.
class ResumeBench
{
public:
    // self: the benchmark's binary (it runs the engine job); folder: an empty folder for the
    // data. True when the file was installed and the target met.
    static bool Run(const std::string& self, const std::string& folder);
};
