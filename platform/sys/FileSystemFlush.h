#pragma once
#include <string>

#include "platform/sys/FileResult.h"
#include "platform/sys/ThreadChecker.h"
#include "platform/sys/UniqueFd.h"

// Puts on disk, in one go, everything written to the file system that holds a folder: one
// journal commit and one disk-cache flush for a whole batch of new files, where a flush of
// each file pays both for every file (about 0.2 ms per file on a virtual disk). For a caller
// that writes many files into that folder and needs them on disk before it relies on them
// (the updater's download thread). Used on one thread.
class FileSystemFlush
{
public:
    // Opens folder now: a write error from this moment on, in any file of that file system,
    // makes a later Flush false. The folder must exist.
    explicit FileSystemFlush(const std::string& folder);
    FileSystemFlush(const FileSystemFlush&) = delete;
    FileSystemFlush& operator=(const FileSystemFlush&) = delete;

    // Succeeds: whatever was written to that file system before the call is on disk, and no
    // write failed since the last Flush (or since opening). Fails when a write failed, the
    // folder could not be opened, or the kernel cannot tell whether writes failed: the
    // caller then flushes file by file (fsync), which tells which file failed.
    FileResult Flush();

    // Whether a kernel of this release (uname -r: "6.1.0-28-amd64") reports failed writes
    // to a whole-file-system flush: from Linux 5.8 on. Before that it says "done" regardless.
    static bool KernelReportsErrors(const std::string& release);

private:
    ThreadChecker m_thread;
    UniqueFd m_folder;
    FileResult m_notOpened; // why m_folder is not open
};
