/*
 * Opens or creates a 0600 lock file in the per-user runtime folder, refusing a symbolic link
 * there, and keeps it only if a non-waiting exclusive flock succeeds.
 */
#include "platform/sys/SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include "platform/sys/UserRuntimeFolder.h"

SingleInstanceLock::SingleInstanceLock(const std::string& name)
{
    std::string folder = UserRuntimeFolder::Path();
    if (folder.empty())
        return;
    std::string path = folder + "/" + name + ".lock";
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd && flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
        m_fd = std::move(fd);
}
