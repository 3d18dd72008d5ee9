// qorpublish: writes the file list of an update server from a release folder.
#include <iostream>
#include <string>
#include <vector>

#include "tools/publish/PublishCommand.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return PublishCommand::Run(args, std::cout, std::cerr);
}
