#pragma once
#include <ostream>
#include <string>
#include <vector>

// The qorpublish command line: reads the options, runs ListPublisher and reports the outcome,
// a one-line summary on out or a one-line message on err.
class PublishCommand
{
public:
    // Exit statuses.
    static constexpr int kOk = 0;
    static constexpr int kRefused = 1; // the release or an option value was refused, or writing failed
    static constexpr int kUsage = 2;   // the command line itself is wrong

    // args: the arguments without the program's name.
    static int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

    static const char* Usage();
};
