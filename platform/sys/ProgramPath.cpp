/*
 * Reads the /proc/self/exe link naming the running executable; the folder is that path cut before
 * its last '/'.
 */
#include "platform/sys/ProgramPath.h"

#include <climits>
#include <unistd.h>

std::string ProgramPath::FullPath()
{
    char buf[PATH_MAX];
    // readlink writes no NUL; its returned length sets the string's end.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramPath::Folder()
{
    std::string path = FullPath();
    auto cut = path.rfind('/');
    if (cut == std::string::npos)
        return {};
    return path.substr(0, cut);
}
