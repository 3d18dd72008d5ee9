#pragma once
#include <string>
#include <vector>

// The measured jobs of the benchmark, each run in a child process of its own so that its
// time and peak memory are its own:
//
//   grab EXPECTED_BYTES DIR URL...  CWebGrab fetches every URL in turn over one session into
//                                   a file in DIR, as the engine does (streamed, hashed)
//   engine URL_ROOT                 a full engine run from the folder the binary lives in; the
//                                   bytes it received go to the file received-bytes there
//   pack PACK_PATH PASSWORD FILE... a new pack of FILEs written by RebuildZip
//
// Each returns the process's exit status: 0 when the job did all it should.
class BenchJobs
{
public:
    static int Run(const std::vector<std::string>& args);

private:
    static int Grab(const std::vector<std::string>& args);
    static int Engine(const std::vector<std::string>& args);
    static int Pack(const std::vector<std::string>& args);
};
