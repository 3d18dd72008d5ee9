#include "platform/sys/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/UniqueFd.h"

bool FileOps::Exists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool FileOps::IsFolder(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileOps::IsRegularFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileOps::CreateFolder(const std::string& path)
{
    if (path.empty())
        return false;
    return ::mkdir(path.c_str(), 0777) == 0 || IsFolder(path);
}

bool FileOps::CreateFolderTree(const std::string& path)
{
    if (path.empty())
        return false;
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        CreateFolder(path.substr(0, pos));
    return CreateFolder(path);
}

bool FileOps::DeleteFile(const std::string& path)
{
    if (path.empty())
        return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool FileOps::ReadAll(const std::string& path, std::vector<char>& out)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.insert(out.end(), chunk, chunk + n);
    }
}

bool FileOps::WriteReplacing(const std::string& path, const void* data, size_t size)
{
    if (path.empty())
        return false;
    std::string temp = path + ".partXXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));
    if (!fd)
        return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        ssize_t n = ::write(fd.get(), p, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    // mkstemp makes the file private; give it the usual mode of a new file.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ok = ok && ::fchmod(fd.get(), 0666 & ~mask) == 0;
    ok = ok && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

std::string FileOps::ParentOf(const std::string& path)
{
    auto cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}
