#pragma once

// A test's way to cut a program short between two of its durable steps, as a kill -9 or a
// power cut would: with QOR_CRASH_AT_SYNC=N in its environment, the program ends itself with
// SIGKILL (nothing of it runs afterwards) as soon as its Nth flush to disk has completed.
// Without the variable nothing happens. Every flush of the program (FileOps, ReplacingFile,
// FileSystemFlush) reports here; any thread.
struct CrashPoint
{
    // Called with a flush's outcome; returns it. A flush that succeeded is counted.
    static bool Synced(bool ok);
};
