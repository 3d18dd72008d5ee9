#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sys/FileResult.h"
#include "platform/sys/ThreadChecker.h"
#include "platform/sys/UniqueFd.h"

// Writes a file beside its target and renames it over the target on Commit, so that the
// target is always either the old file or the complete new one, also after a crash.
// Destroying an uncommitted writer removes what it wrote. Used on one thread. A failure carries
// the reason of the step that failed; a write that failed gives its reason again at Commit.
class ReplacingFile
{
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file beside target. Fails when it cannot be created.
    FileResult Open(const std::string& target);
    // Appends; fails on a write error (the file is then abandoned at Commit).
    FileResult Write(const void* data, size_t size);
    // Permission bits of the new file (default: 0666 less the umask).
    void SetMode(unsigned mode);
    // Puts what was written on disk now, so that a Commit that follows has nothing left to do
    // but the rename: a set of files can be complete, every one, before any is put in place.
    // Fails on a write or flush error (the file is then abandoned at Commit).
    FileResult Flush();
    // How Commit puts the file on disk. Now: the file is flushed before the rename, and its
    // folder after it. Started: for a file that the caller flushes later (FileOps::SyncFile,
    // FileSystemFlush) before anything relies on it, the rename is not flushed, and the
    // writing of a file of kStartWritingBytes or more is started, so that the disk works
    // while the caller goes on.
    enum class Durability { Now, Started };
    static constexpr uint64_t kStartWritingBytes = 256 * 1024;
    // Renames the file over the target, on disk as durability says. Fails, with the target
    // untouched and the temporary file removed, when any step failed.
    FileResult Commit(Durability durability = Durability::Now);
    // Drops what was written.
    void Abandon();
    // The open file beside the target, for reading back what was written (TrailingDigest);
    // -1 when none is open. Valid until Commit or Abandon.
    int Descriptor() const { return m_fd.get(); }

private:
    ThreadChecker m_thread;
    UniqueFd m_fd;
    std::string m_target;
    std::string m_temp;
    FileResult m_failure; // of a Write or Flush, given again by Commit
    uint64_t m_written = 0;
};
