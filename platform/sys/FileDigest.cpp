/*
 * Streams a file through Sha256 in 64 KiB heap chunks. Any open or read error gives "", the same
 * as a file that cannot be opened.
 */
#include "platform/sys/FileDigest.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "platform/sys/Sha256.h"
#include "platform/sys/UniqueFd.h"

std::string FileDigest::Sha256Hex(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return {};
    Sha256 sum;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[1 << 16]);
    for (;;) {
        ssize_t n = ::read(fd.get(), buf.get(), 1 << 16);
        // An interrupted read is retried. An empty file gives the digest of empty input, not "".
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        sum.Update(buf.get(), static_cast<size_t>(n));
    }
    return sum.HexDigest();
}
