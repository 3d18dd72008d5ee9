#pragma once
#include <string>

#include "platform/sys/UniqueFd.h"

// A lock on a folder that one process holds at a time: an exclusive flock on the folder
// itself, tried once without waiting. It guards what lives in that folder against every
// process of any user that takes the same lock (the updater holds its program folder's for
// its whole run). Held from a successful construction until the object goes or the process
// ends, however it ends; programs this one starts do not inherit it. Used on one thread.
class FolderLock
{
public:
    explicit FolderLock(const std::string& folder);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False when another process holds it, or when the folder cannot be opened.
    bool IsHeld() const { return static_cast<bool>(m_fd); }

private:
    UniqueFd m_fd;
};
