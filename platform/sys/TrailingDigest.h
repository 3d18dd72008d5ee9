#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sys/ThreadChecker.h"

// The SHA-256 of a file while it is being written, computed on a worker thread from what the
// file holds (read back from the system's cache), so that hashing a large file runs beside the
// writer instead of after each piece. The first kInlineBytes are hashed at once on the writer's
// thread: handing over a small file would cost more than its hashing. Used by one owner
// thread (the writer); the worker only reads the file.
class TrailingDigest
{
public:
    static constexpr uint64_t kInlineBytes = 256 * 1024;

    TrailingDigest();
    // Waits for the worker to let go of the file.
    ~TrailingDigest();
    TrailingDigest(const TrailingDigest&) = delete;
    TrailingDigest& operator=(const TrailingDigest&) = delete;

    // data (size bytes) was just written to fd after the bytes given before, which fd holds
    // from offset 0. fd must stay open, and the bytes written, until Settle or Reset returns.
    void Written(int fd, const void* data, size_t size);
    // Waits until every byte written is hashed; after it the file may be closed.
    void Settle() const;
    // The lower-case hex digest of the bytes written so far (waits for them); "" when the
    // file could not be read back.
    std::string HexDigest() const;
    // Waits for the worker, then forgets every byte: the next ones start the file again.
    void Reset();

private:
    struct Lane;
    ThreadChecker m_thread; // the owner's
    std::shared_ptr<Lane> m_lane;
};
