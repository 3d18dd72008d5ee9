/*
 * One non-waiting try at an exclusive flock on the folder's descriptor; an empty name or a failure
 * leaves it unheld.
 */
#include "platform/sys/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>

FolderLock::FolderLock(const std::string& folder)
{
    if (folder.empty())
        return;
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd && flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
        m_fd = std::move(fd);
}
