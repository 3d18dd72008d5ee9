/*
 * Implements FileOps over POSIX calls. Queries use stat, and folder creation widens group
 * permissions inside shared setgid folders. Tree deletion and moves go on past failures and keep
 * only the first failure, named. Durable writes go through ReplacingFile and fsync, and every
 * fsync outcome passes through CrashPoint::Synced. Group replacement keeps hard links to the
 * earlier files until every rename succeeds, for rollback. The only shared state is NameBeside's
 * generator, one per thread.
 */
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
    // stat follows symbolic links, so a link whose target is missing counts as not existing.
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

FileResult FileOps::CreateFolder(const std::string& path)
{
    if (path.empty())
        return FileResult::Refused("no path");
    if (::mkdir(path.c_str(), 0777) != 0) {
        // errno is saved before IsFolder's own stat can change it. EEXIST on a folder is success,
        // but EEXIST on a file in the way is returned as failure.
        const int error = errno;
        return IsFolder(path) ? FileResult() : FileResult::FromErrno(error);
    }
    // Inside a folder that a group shares (setgid and group-writable, as the package makes the
    // program folder), the new folder is group-writable too, whatever the umask: another shop
    // user's updater must be able to put files in it later. The system passes the setgid bit on.
    struct stat parent, made;
    // With umask 022 the new folder is made 0755 and widened to 0775. The mask 07777 keeps the
    // setgid bit the system gave it.
    if (::stat(ParentOf(path).c_str(), &parent) == 0 && (parent.st_mode & S_ISGID) && (parent.st_mode & S_IWGRP) &&
        ::stat(path.c_str(), &made) == 0)
        ::chmod(path.c_str(), (made.st_mode & 07777) | S_IRGRP | S_IWGRP | S_IXGRP);
    return FileResult();
}

FileResult FileOps::CreateFolderTree(const std::string& path)
{
    if (path.empty())
        return FileResult::Refused("no path");
    // The first level that cannot be made holds the reason; the levels below it would only
    // add "No such file or directory".
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        if (FileResult made = CreateFolder(path.substr(0, pos)); !made)
            return made.At(path.substr(0, pos));
    return CreateFolder(path).At(path);
}

FileResult FileOps::DeleteFile(const std::string& path)
{
    if (path.empty())
        return FileResult::Refused("no path");
    // errno is read in the same expression as the failed unlink. ENOENT counts as gone, so
    // deleting twice succeeds.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? FileResult() : FileResult::FromErrno();
}

FileResult FileOps::RemoveEmptyFolder(const std::string& path)
{
    if (path.empty())
        return FileResult::Refused("no path");
    return ::rmdir(path.c_str()) == 0 || errno == ENOENT ? FileResult() : FileResult::FromErrno();
}

namespace {
using DirPtr = std::unique_ptr<DIR, int (*)(DIR*)>;

DirPtr OpenFolder(const std::string& path)
{
    // A failed opendir gives a null DirPtr that tests false; closedir is only called on an open
    // folder.
    return DirPtr(::opendir(path.c_str()), &::closedir);
}

// The names in a folder other than "." and "..".
std::vector<std::string> NamesIn(DIR* dir)
{
    std::vector<std::string> names;
    // Every name is collected before the callers change the folder, so removals and moves never
    // run while it is being read.
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    return names;
}
} // namespace

FileResult FileOps::DeleteTree(const std::string& path)
{
    struct stat st;
    // A missing path has nothing to delete and succeeds. lstat makes a link to a folder at path
    // count as "not a folder".
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return FileResult();
    if (!S_ISDIR(st.st_mode))
        return FileResult::Refused("not a folder");
    // The first entry that stays holds the reason; the folders above it only add "not empty".
    FileResult first;
    std::string folder = path.back() == '/' ? path : path + "/";
    if (DirPtr dir = OpenFolder(folder)) {
        for (const std::string& name : NamesIn(dir.get())) {
            struct stat entry;
            FileResult removed;
            // lstat here means a link to a folder is unlinked, never descended into.
            if (::lstat((folder + name).c_str(), &entry) == 0 && S_ISDIR(entry.st_mode))
                removed = DeleteTree(folder + name);
            else if (::unlink((folder + name).c_str()) != 0)
                removed = FileResult::FromErrno();
            // first tests true until a failure is stored, so only the earliest failure is kept.
            if (!removed && first)
                first = removed.At(folder + name);
        }
    } else {
        first = FileResult::FromErrno();
    }
    // Fails, as it should, while something is left inside.
    FileResult gone = RemoveEmptyFolder(path);
    // Gone means success. Otherwise the first entry's reason is preferred over the bare "not
    // empty" of the folder itself.
    return gone || first ? gone : first;
}

FileResult FileOps::MoveTree(const std::string& source, const std::string& target)
{
    DirPtr dir = OpenFolder(source);
    if (!dir) {
        const int error = errno;
        // errno is saved before Exists runs its own stat. A missing source is success: there is
        // nothing to move.
        return Exists(source) ? FileResult::FromErrno(error) : FileResult();
    }
    // The first file that stays holds the reason; the rest go on.
    FileResult first;
    auto note = [&first](FileResult r, const std::string& path) {
        if (!r && first)
            first = r.At(path);
    };
    std::string from = source.back() == '/' ? source : source + "/";
    std::string to = target.back() == '/' ? target : target + "/";
    for (const std::string& name : NamesIn(dir.get())) {
        struct stat st;
        if (::lstat((from + name).c_str(), &st) != 0) {
            note(FileResult::FromErrno(), from + name);
        } else if (S_ISDIR(st.st_mode)) {
            // A failed CreateFolder is noted, but the inner move still runs; its failures come
            // later and so do not replace the reason already kept.
            note(CreateFolder(to + name), to + name);
            note(MoveTree(from + name, to + name), to + name);
        } else {
            note(MoveReplacing(from + name, to + name), to + name);
        }
    }
    return first;
}

bool FileOps::FileSize(const std::string& path, uint64_t& size)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

namespace {
// Flushes the open file fd and closes it: the first step that fails gives the reason.
FileResult SyncAndClose(UniqueFd& fd)
{
    // The fsync outcome passes through CrashPoint, which may end the process right after a
    // successful flush. Close runs even after a failed fsync, and its error is returned only when
    // the fsync succeeded.
    FileResult synced = CrashPoint::Synced(::fsync(fd.get()) == 0) ? FileResult() : FileResult::FromErrno();
    if (!fd.close() && synced)
        return FileResult::FromErrno();
    return synced;
}
} // namespace

FileResult FileOps::SyncFile(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return FileResult::FromErrno();
    return SyncAndClose(fd);
}

FileResult FileOps::AppendSynced(const std::string& path, const void* data, size_t size)
{
    // There is no O_CREAT, so a missing file fails. O_NOFOLLOW refuses a symbolic link at path.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return FileResult::FromErrno();
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd.get(), p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileResult::FromErrno();
        // A write that takes no bytes would make the loop spin forever, so it ends the append.
        if (n == 0)
            return FileResult::Refused("the file takes no more bytes");
        p += n;
        size -= static_cast<size_t>(n);
    }
    return SyncAndClose(fd);
}

FileResult FileOps::KeepCopy(const std::string& path, const std::string& copy, bool flush)
{
    const std::string folder = ParentOf(copy);
    ::unlink(copy.c_str());
    // The link shares path's inode, so a later rename over path leaves copy with the earlier
    // content.
    if (::link(path.c_str(), copy.c_str()) == 0) {
        if (!flush)
            return FileResult();
        FileResult synced = SyncFile(copy);
        return synced ? SyncFolder(folder) : synced;
    }
    // Reached when the link cannot be made: the content is read whole and written as a new file at
    // copy.
    std::vector<char> bytes;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return FileResult::FromErrno();
    if (FileResult read = ReadAll(path, bytes); !read)
        return read;
    if (FileResult written = WriteReplacing(copy, bytes.data(), bytes.size()); !written)
        return written;
    // The copy gets path's permission bits only after it is in place. When that fails it is
    // removed, so nothing new stays at copy.
    if (::chmod(copy.c_str(), st.st_mode & 07777) != 0) {
        FileResult failed = FileResult::FromErrno();
        ::unlink(copy.c_str());
        return failed;
    }
    // This branch flushes the folder whatever flush says.
    return SyncFolder(folder);
}

FileResult FileOps::SyncFolder(const std::string& path)
{
    // An empty path stands for the current folder, matching ParentOf's "" for a bare name.
    UniqueFd fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return FileResult::FromErrno();
    return CrashPoint::Synced(::fsync(fd.get()) == 0) ? FileResult() : FileResult::FromErrno();
}

FileResult FileOps::ReadAll(const std::string& path, std::vector<char>& out)
{
    // Non-blocking, so that opening a FIFO or a device in the file's place returns at once
    // (to be refused below) instead of waiting for a writer; reads of a regular file ignore it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return FileResult::FromErrno();
    // The type is checked on the opened descriptor, so it is the file actually being read that
    // must be regular.
    if (!S_ISREG(st.st_mode))
        return FileResult::Refused("not a regular file");
    out.clear();
    // The reserve is only a hint: a file that grows meanwhile is still read until read returns 0.
    out.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileResult::FromErrno();
        if (n == 0)
            return FileResult();
        out.insert(out.end(), chunk, chunk + n);
    }
}

FileResult FileOps::WriteReplacing(const std::string& path, const void* data, size_t size, bool ownerOnly)
{
    ReplacingFile file;
    if (FileResult opened = file.Open(path); !opened)
        return opened;
    // The mode is set before any byte is written.
    if (ownerOnly)
        file.SetMode(0600);
    FileResult written = file.Write(data, size);
    // Commit is only reached after the whole of data was written.
    return written ? file.Commit() : written;
}

namespace {

// A second name for the file at path, beside it, under which it survives being replaced.
// "" when path holds nothing, or a folder (which no file replaces); a failure when it cannot
// be linked.
FileResult KeepLinked(const std::string& path, std::string& kept)
{
    // An empty kept stands for "there was no earlier file", which the rollback in
    // WriteReplacingTogether relies on.
    kept.clear();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? FileResult() : FileResult::FromErrno();
    if (S_ISDIR(st.st_mode))
        return FileResult();
    // Only a name collision (EEXIST) is retried, with a fresh random name, up to 100 times; any
    // other error ends at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = FileOps::NameBeside(path, FileOps::kKeptTag);
        if (::link(path.c_str(), name.c_str()) == 0) {
            kept = std::move(name);
            return FileResult();
        }
        if (errno != EEXIST)
            return FileResult::FromErrno();
    }
    return FileResult::FromErrno(EEXIST);
}

} // namespace

FileResult FileOps::WriteReplacingTogether(const std::vector<NewContent>& files)
{
    std::vector<ReplacingFile> written(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        FileResult step = written[i].Open(files[i].path);
        if (step)
            step = written[i].Write(files[i].data, files[i].size);
        // Each new file is flushed before any rename, so no path is replaced until every new
        // content is on disk.
        if (step)
            step = written[i].Flush();
        if (!step)
            return step.At(files[i].path); // every file written so far is removed with its writer
    }

    // The earlier files stay reachable until every rename has succeeded.
    std::vector<std::string> kept(files.size());
    auto dropKept = [&] {
        for (const std::string& k : kept)
            if (!k.empty())
                ::unlink(k.c_str());
    };
    // Every earlier file gets its kept link before the first rename, so any path can be restored
    // whichever rename fails.
    for (size_t i = 0; i < files.size(); ++i)
        if (FileResult linked = KeepLinked(files[i].path, kept[i]); !linked) {
            dropKept();
            return linked.At(files[i].path);
        }
    for (size_t i = 0; i < files.size(); ++i) {
        FileResult committed = written[i].Commit();
        if (committed)
            continue;
        // Only the files already renamed are undone. A path that had no earlier file loses the new
        // one, and the others get their kept link renamed back. A restored kept name is cleared so
        // that dropKept skips it.
        for (size_t j = 0; j < i; ++j) {
            if (kept[j].empty())
                ::unlink(files[j].path.c_str());
            else if (::rename(kept[j].c_str(), files[j].path.c_str()) == 0)
                kept[j].clear();
        }
        dropKept();
        return committed.At(files[i].path);
    }
    // On success only the kept names go; the earlier content disappears once its last name does.
    dropKept();
    return FileResult();
}

FileResult FileOps::MakeExecutableIfProgram(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return FileResult::FromErrno();
    if (!S_ISREG(st.st_mode))
        return FileResult::Refused("not a regular file");
    char head[4] = {};
    ssize_t n;
    do {
        // The header is read with pread at offset 0 and retried when interrupted.
        n = ::pread(fd.get(), head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    // ELF needs all four bytes, while "#!" needs only two, so a three-byte "#!x" file counts as a
    // program.
    bool program = (n == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
                   (n >= 2 && head[0] == '#' && head[1] == '!');
    if (n < 0)
        return FileResult::FromErrno();
    if (!program)
        return FileResult::Refused("not a program");
    mode_t mode = st.st_mode & 07777;
    // Shifting the read bits right by two turns them into execute bits: 0644 gives 0444 >> 2 =
    // 0111, so the file becomes 0755, and 0640 becomes 0750.
    return ::fchmod(fd.get(), mode | ((mode & 0444) >> 2)) == 0 ? FileResult() : FileResult::FromErrno();
}

FileResult FileOps::MoveReplacing(const std::string& from, const std::string& to)
{
    struct stat src, old;
    if (from.empty() || to.empty())
        return FileResult::Refused("no path");
    if (::stat(from.c_str(), &src) != 0)
        return FileResult::FromErrno().At(from);
    if (!S_ISREG(src.st_mode))
        return FileResult::Refused("not a regular file").At(from);
    // stat follows links, so the file in the way is judged by its target. Its permission bits are
    // copied onto from before the rename; that chmod's outcome is not checked.
    if (::stat(to.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode))
            return FileResult::Refused("a folder or other non-file is in the way");
        ::chmod(from.c_str(), old.st_mode & 07777);
    }
    if (::rename(from.c_str(), to.c_str()) == 0)
        return FileResult();
    // EXDEV means the two paths lie on different file systems; any other rename error ends the
    // move with both files as they were.
    if (errno != EXDEV)
        return FileResult::FromErrno();

    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return FileResult::FromErrno().At(from);
    ReplacingFile out;
    if (FileResult opened = out.Open(to); !opened)
        return opened;
    struct stat now;
    // The mode is taken from the opened source, which carries the bits copied above, or else from
    // the first stat.
    out.SetMode(::fstat(in.get(), &now) == 0 ? now.st_mode & 07777 : src.st_mode & 07777);
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileResult::FromErrno().At(from);
        if (n == 0)
            break;
        if (FileResult written = out.Write(chunk, static_cast<size_t>(n)); !written)
            return written;
    }
    if (FileResult committed = out.Commit(); !committed)
        return committed;
    ::unlink(from.c_str());
    return FileResult();
}

int FileOps::RemoveLeftovers(const std::string& folder)
{
    // The name must end with the tag and exactly twelve lower-case hex digits.
    // "data.json.kept00ff00ff00ff" matches; "x.part12" does not.
    constexpr size_t kDigits = 12; // as NameBeside makes them
    auto isLeftover = [](const std::string& name) {
        for (const std::string tag : {kPartTag, kKeptTag}) {
            // rfind takes the last occurrence of the tag. at > 0 rejects a name made of the tag
            // and digits alone.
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
    // Any iteration error simply ends the walk. Paths are collected first and unlinked afterwards,
    // so the folders never change under the iterator.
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
    // "dir/file" gives "dir", "file" gives "", and "/file" also gives "".
    auto cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string FileOps::NameBeside(const std::string& path, const char* tag)
{
    // Each thread seeds its own generator once from random_device, so calls need no lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[16];
    // Masking to 48 bits gives at most twelve hex digits, and %012 pads smaller values with zeros;
    // twelve digits and the terminator fit the 16-byte buffer.
    std::snprintf(suffix, sizeof suffix, "%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return path + tag + suffix;
}
