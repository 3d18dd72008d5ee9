#pragma once
#include <string>

#include "platform/sys/UniqueFd.h"

// A lock that one process of the user holds at a time, named by a word: an exclusive flock
// on "<name>.lock" in the per-user folder, tried once without waiting. It is held from a
// successful construction until the object goes (or the process ends, however it ends).
// Used on one thread.
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(const std::string& name);
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another process holds it, or when the per-user folder cannot be used.
    bool IsHeld() const { return static_cast<bool>(m_fd); }

private:
    UniqueFd m_fd;
};
