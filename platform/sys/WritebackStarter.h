#pragma once
#include "platform/sys/UniqueFd.h"

// Starts the writing to disk of finished files on a thread of its own, so that the thread
// that wrote them (the updater's download thread) never waits for the disk's queue; a
// virtual machine's disk, or a busy card, takes tens of microseconds to some milliseconds
// per file. A hint only: whoever relies on a file flushes it later (fsync), which also
// reports what went wrong in the writing.
class WritebackStarter
{
public:
    // Takes fd over: its dirty pages are handed to the disk and it is closed, soon, on the
    // worker. When many wait already (the disk is far behind), both happen at once on the
    // calling thread. Safe from any thread; never fails.
    static void StartAndClose(UniqueFd fd);
};
