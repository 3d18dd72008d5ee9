#include "platform/sys/FileDigest.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <glib.h>

#include "platform/sys/UniqueFd.h"

std::string FileDigest::Sha256Hex(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return {};
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                               &g_checksum_free);
    std::unique_ptr<unsigned char[]> buf(new unsigned char[1 << 16]);
    for (;;) {
        ssize_t n = ::read(fd.get(), buf.get(), 1 << 16);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        g_checksum_update(sum.get(), buf.get(), n);
    }
    return g_checksum_get_string(sum.get());
}
