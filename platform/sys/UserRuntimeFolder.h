#pragma once
#include <string>

// The per-user folder where programs of one user meet: window endpoints, start-up locks.
// $XDG_RUNTIME_DIR/qorweb, else /tmp/qorweb-<uid>; made with mode 0700 when missing. Any
// thread.
class UserRuntimeFolder
{
public:
    // The folder, "" when it cannot be made or is not a folder of this user's that only this
    // user can enter (then nothing should be kept there).
    static std::string Path();
};
