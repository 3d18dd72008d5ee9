/*
 * Picks a per-user folder, creates it if needed, and returns it only after checking its owner and
 * mode.
 */
#include "platform/sys/UserRuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string UserRuntimeFolder::Path()
{
    std::string path;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        path = std::string(runtime) + "/qorweb";
    else
        path = "/tmp/qorweb-" + std::to_string(geteuid());
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "";
    struct stat st{};
    // lstat rather than stat, so a symlink in its place fails the folder check; group and other
    // permission bits must all be clear.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return "";
    return path;
}
