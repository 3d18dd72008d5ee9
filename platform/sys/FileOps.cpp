#include "platform/sys/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/CrashPoint.h"
#include "platform/sys/ReplacingFile.h"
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
    if (::mkdir(path.c_str(), 0777) != 0)
        return IsFolder(path);
    // Inside a folder that a group shares (setgid and group-writable, as the package makes the
    // program folder), the new folder is group-writable too, whatever the umask: another shop
    // user's updater must be able to put files in it later. The system passes the setgid bit on.
    struct stat parent, made;
    if (::stat(ParentOf(path).c_str(), &parent) == 0 && (parent.st_mode & S_ISGID) && (parent.st_mode & S_IWGRP) &&
        ::stat(path.c_str(), &made) == 0)
        ::chmod(path.c_str(), (made.st_mode & 07777) | S_IRGRP | S_IWGRP | S_IXGRP);
    return true;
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

bool FileOps::RemoveEmptyFolder(const std::string& path)
{
    if (path.empty())
        return false;
    return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

namespace {
using DirPtr = std::unique_ptr<DIR, int (*)(DIR*)>;

DirPtr OpenFolder(const std::string& path)
{
    return DirPtr(::opendir(path.c_str()), &::closedir);
}

// The names in a folder other than "." and "..".
std::vector<std::string> NamesIn(DIR* dir)
{
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    return names;
}
} // namespace

bool FileOps::DeleteTree(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode))
        return false;
    std::string folder = path.back() == '/' ? path : path + "/";
    if (DirPtr dir = OpenFolder(folder)) {
        for (const std::string& name : NamesIn(dir.get())) {
            struct stat entry;
            if (::lstat((folder + name).c_str(), &entry) == 0 && S_ISDIR(entry.st_mode))
                DeleteTree(folder + name);
            else
                ::unlink((folder + name).c_str());
        }
    }
    // Fails, as it should, while something is left inside.
    return RemoveEmptyFolder(path);
}

bool FileOps::MoveTree(const std::string& source, const std::string& target)
{
    DirPtr dir = OpenFolder(source);
    if (!dir)
        return !Exists(source);
    bool all = true;
    std::string from = source.back() == '/' ? source : source + "/";
    std::string to = target.back() == '/' ? target : target + "/";
    for (const std::string& name : NamesIn(dir.get())) {
        struct stat st;
        if (::lstat((from + name).c_str(), &st) != 0) {
            all = false;
        } else if (S_ISDIR(st.st_mode)) {
            CreateFolder(to + name);
            all = MoveTree(from + name, to + name) && all;
        } else if (!MoveReplacing(from + name, to + name)) {
            all = false;
        }
    }
    return all;
}

bool FileOps::FileSize(const std::string& path, uint64_t& size)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool FileOps::SyncFile(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    bool ok = CrashPoint::Synced(::fsync(fd.get()) == 0);
    return fd.close() && ok;
}

bool FileOps::AppendSynced(const std::string& path, const void* data, size_t size)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd.get(), p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    bool ok = CrashPoint::Synced(::fsync(fd.get()) == 0);
    return fd.close() && ok;
}

bool FileOps::KeepCopy(const std::string& path, const std::string& copy, bool flush)
{
    const std::string folder = ParentOf(copy);
    ::unlink(copy.c_str());
    if (::link(path.c_str(), copy.c_str()) == 0)
        return !flush || (SyncFile(copy) && SyncFolder(folder));
    std::vector<char> bytes;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !ReadAll(path, bytes) || !WriteReplacing(copy, bytes.data(), bytes.size()))
        return false;
    if (::chmod(copy.c_str(), st.st_mode & 07777) != 0) {
        ::unlink(copy.c_str());
        return false;
    }
    return SyncFolder(folder);
}

bool FileOps::SyncFolder(const std::string& path)
{
    UniqueFd fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && CrashPoint::Synced(::fsync(fd.get()) == 0);
}

bool FileOps::ReadAll(const std::string& path, std::vector<char>& out)
{
    // Non-blocking, so that opening a FIFO or a device in the file's place returns at once
    // (to be refused below) instead of waiting for a writer; reads of a regular file ignore it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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

bool FileOps::WriteReplacing(const std::string& path, const void* data, size_t size, bool ownerOnly)
{
    ReplacingFile file;
    if (!file.Open(path))
        return false;
    if (ownerOnly)
        file.SetMode(0600);
    return file.Write(data, size) && file.Commit();
}

namespace {

// A second name for the file at path, beside it, under which it survives being replaced.
// "" when path holds nothing, or a folder (which no file replaces); false when it cannot be
// linked.
bool KeepLinked(const std::string& path, std::string& kept)
{
    kept.clear();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = FileOps::NameBeside(path, FileOps::kKeptTag);
        if (::link(path.c_str(), name.c_str()) == 0) {
            kept = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

bool FileOps::WriteReplacingTogether(const std::vector<NewContent>& files)
{
    std::vector<ReplacingFile> written(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (!written[i].Open(files[i].path) || !written[i].Write(files[i].data, files[i].size) || !written[i].Flush())
            return false; // every file written so far is removed with its writer

    // The earlier files stay reachable until every rename has succeeded.
    std::vector<std::string> kept(files.size());
    auto dropKept = [&] {
        for (const std::string& k : kept)
            if (!k.empty())
                ::unlink(k.c_str());
    };
    for (size_t i = 0; i < files.size(); ++i)
        if (!KeepLinked(files[i].path, kept[i])) {
            dropKept();
            return false;
        }
    for (size_t i = 0; i < files.size(); ++i) {
        if (written[i].Commit())
            continue;
        const int error = errno;
        for (size_t j = 0; j < i; ++j) {
            if (kept[j].empty())
                ::unlink(files[j].path.c_str());
            else if (::rename(kept[j].c_str(), files[j].path.c_str()) == 0)
                kept[j].clear();
        }
        dropKept();
        errno = error;
        return false;
    }
    dropKept();
    return true;
}

bool FileOps::MakeExecutableIfProgram(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char head[4] = {};
    ssize_t n;
    do {
        n = ::pread(fd.get(), head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    bool program = (n == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
                   (n >= 2 && head[0] == '#' && head[1] == '!');
    if (!program)
        return false;
    mode_t mode = st.st_mode & 07777;
    return ::fchmod(fd.get(), mode | ((mode & 0444) >> 2)) == 0;
}

bool FileOps::MoveReplacing(const std::string& from, const std::string& to)
{
    struct stat src, old;
    if (from.empty() || to.empty() || ::stat(from.c_str(), &src) != 0 || !S_ISREG(src.st_mode))
        return false;
    if (::stat(to.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode))
            return false;
        ::chmod(from.c_str(), old.st_mode & 07777);
    }
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;

    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    ReplacingFile out;
    if (!in || !out.Open(to))
        return false;
    struct stat now;
    out.SetMode(::fstat(in.get(), &now) == 0 ? now.st_mode & 07777 : src.st_mode & 07777);
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !out.Write(chunk, static_cast<size_t>(n))))
            return false;
        if (n == 0)
            break;
    }
    if (!out.Commit())
        return false;
    ::unlink(from.c_str());
    return true;
}

int FileOps::RemoveLeftovers(const std::string& folder)
{
    constexpr size_t kDigits = 12; // as NameBeside makes them
    auto isLeftover = [](const std::string& name) {
        for (const std::string tag : {kPartTag, kKeptTag}) {
            const size_t at = name.rfind(tag);
            if (at != std::string::npos && at > 0 && name.size() == at + tag.size() + kDigits &&
                name.find_first_not_of("0123456789abcdef", at + tag.size()) == std::string::npos)
                return true;
        }
        return false;
    };
    int removed = 0;
    std::error_code ec;
    std::vector<std::string> leftovers;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && isLeftover(it->path().filename().string()))
            leftovers.push_back(it->path().string());
    // Not flushed: a removal that is lost is made again at the next call.
    for (const std::string& path : leftovers)
        removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
    return removed;
}

std::string FileOps::ParentOf(const std::string& path)
{
    auto cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string FileOps::NameBeside(const std::string& path, const char* tag)
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return path + tag + suffix;
}
