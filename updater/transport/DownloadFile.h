#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sys/ReplacingFile.h"
#include "platform/sys/TrailingDigest.h"

// The local copy of one file while it is fetched, built up over the attempts of one run: the
// bytes go to a file beside the target, which Commit renames over the target, so that the
// target is never a torn file. Their SHA-256 is computed as they arrive, beside the fetch
// for a large file (TrailingDigest). Made by the engine for each file it fetches and filled
// by a fetcher (CFileFetcher::FetchFile); used on one thread (the download thread, or the
// caller's for the list), which its ReplacingFile checks.
// Destroying it uncommitted removes what it received.
class DownloadFile
{
public:
    explicit DownloadFile(std::string target);
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    const std::string& Target() const { return m_target; }

    // Bytes received so far (since the start or the last Restart), and their SHA-256 in
    // lower-case hex. After a Commit both still describe the committed file.
    uint64_t Size() const { return m_size; }
    std::string Sha256Hex() const { return m_digest.HexDigest(); }

    // Appends bytes that follow the ones held. Fails when they cannot be written; the copy
    // is then dropped, as by Restart, and TakeWriteFailure gives the reason.
    FileResult Append(const void* data, size_t size);
    // Why an Append failed since the last call, for the fetch's caller, who sees only that
    // the fetch failed; success when none did.
    FileResult TakeWriteFailure();

    // Drops what was received: the next fetch starts from byte 0.
    void Restart();

    // What identifies the server's version of the file the bytes held came from (set by the
    // fetcher: an HTTP ETag or Last-Modified, an FTP size and time), when the server can send
    // the rest of that version; "" when it cannot. A fetch that finds another version, or no
    // way to ask for the rest, starts over. Restart clears it.
    const std::string& Validator() const { return m_strValidator; }
    void SetValidator(std::string validator) { m_strValidator = std::move(validator); }
    // True when a fetch may ask for the bytes after the ones held.
    bool CanResume() const { return m_size > 0 && !m_strValidator.empty(); }

    // Renames the bytes over the target (an empty file when none came), on disk as durability
    // says (ReplacingFile). Fails, with the target untouched and nothing left beside it, when a
    // step fails; the copy is then dropped, as by Restart.
    FileResult Commit(ReplacingFile::Durability durability = ReplacingFile::Durability::Now);

private:
    std::string m_target;
    ReplacingFile m_file;
    bool m_bOpen = false;
    uint64_t m_size = 0;
    // After m_file: destroyed first, it lets go of the file before the file is closed.
    TrailingDigest m_digest;
    std::string m_strValidator;
    FileResult m_writeFailure;
};
