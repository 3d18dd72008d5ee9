#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/FileResult.h"

// File and folder helpers over POSIX. Paths are local paths ("/" separators). Any thread.
// None of them throws. The steps that can fail for a reason of the system return a FileResult
// that carries it (the error number of the call that failed); the pure queries return bool.
class FileOps
{
public:
    static bool Exists(const std::string& path);
    static bool IsFolder(const std::string& path);
    static bool IsRegularFile(const std::string& path);

    // Creates one folder level; succeeds when the folder exists afterwards. In a setgid,
    // group-writable folder the new one is group-writable as well (the umask aside).
    static FileResult CreateFolder(const std::string& path);
    // Creates every missing level; succeeds when the folder exists afterwards, and names the
    // level that could not be made when it fails.
    static FileResult CreateFolderTree(const std::string& path);

    // Removes a file (not a folder); succeeds when it is gone afterwards.
    static FileResult DeleteFile(const std::string& path);

    // Removes a folder that is empty; succeeds when it is gone afterwards.
    static FileResult RemoveEmptyFolder(const std::string& path);

    // Deletes the folder tree at path, hidden entries included; a link inside is removed, not
    // followed. What cannot be deleted stays, and so do the folders above it. A path that is
    // not a folder is left alone. Succeeds when the tree is gone afterwards; else the reason
    // is that of the first entry that stayed, named.
    static FileResult DeleteTree(const std::string& path);

    // Moves the tree under folder source into folder target, creating its subfolders there;
    // each file replaces one of the same name as MoveReplacing does. A file that cannot be
    // moved stays where it is and the rest go on; the emptied source folders stay. Succeeds
    // when every file moved (a missing source has nothing to move); else the reason is that
    // of the first file that stayed, named by its target.
    static FileResult MoveTree(const std::string& source, const std::string& target);

    // The size of a regular file; false when path is not one.
    static bool FileSize(const std::string& path, uint64_t& size);

    // Flushes a file's content, or a folder's entries (a rename inside it), to disk.
    static FileResult SyncFile(const std::string& path);
    static FileResult SyncFolder(const std::string& path);

    // The whole content of a regular file; fails when the file cannot be opened or read, and
    // at once when path is not a regular file (a FIFO, a device, a folder).
    static FileResult ReadAll(const std::string& path, std::vector<char>& out);

    // Writes data to a new file beside path and renames it over path, so that a reader (or a
    // crash) sees either the old file or the complete new one, never a torn one.
    // Fails, with path untouched and nothing left beside it, when any step fails.
    // ownerOnly makes the new file readable and writable by its owner alone (for files that
    // may hold something private); otherwise it gets the usual mode of a new file.
    static FileResult WriteReplacing(const std::string& path, const void* data, size_t size, bool ownerOnly = false);

    // Appends data to the existing regular file at path and puts it on disk. Fails when the
    // file is missing or a step fails (part of data may then be at its end).
    static FileResult AppendSynced(const std::string& path, const void* data, size_t size);

    // Gives the file at path a second name, copy (a hard link; where none can be made, a copy
    // written beside copy with path's permission bits), and puts copy and its folder's entry
    // on disk; with flush false a hard link is not put on disk here, for a caller that keeps
    // many files and flushes them together (FileSystemFlush, SyncFolder) before it relies on
    // them. The folder of copy must exist; a file at copy is replaced. A later rename over
    // path leaves copy holding the earlier content. Fails, with nothing new at copy, when it
    // cannot be done.
    static FileResult KeepCopy(const std::string& path, const std::string& copy, bool flush = true);

    // One file of a set that WriteReplacingTogether writes.
    struct NewContent
    {
        std::string path;
        const void* data;
        size_t size;
    };
    // Writes every file of the set beside its path as WriteReplacing does, and renames them
    // over their paths, in the order given, only once all are complete and on disk. Fails,
    // naming the file, when any step fails: a failure before the renames leaves every path
    // untouched and nothing beside them; a rename that fails puts back the files the set had
    // already replaced (and removes those it had made), so the paths hold the earlier set
    // again. A crash in the midst of the renames can still leave some paths new and others old.
    static FileResult WriteReplacingTogether(const std::vector<NewContent>& files);

    // Gives a program file (content starting with an ELF header or a "#!" line) execute
    // permission wherever it has read permission. Succeeds when path is such a program and is
    // executable afterwards; fails with "not a program" for any other file, and with the
    // system's reason when it cannot be changed.
    static FileResult MakeExecutableIfProgram(const std::string& path);

    // Moves a file onto to, replacing what is there in one step (a copy written beside and
    // renamed when the two lie on different file systems). A file that is replaced keeps
    // its permission bits, so an updated program stays executable. Fails, with both files
    // as they were, when it cannot be done.
    static FileResult MoveReplacing(const std::string& from, const std::string& to);

    // A name beside path for a file of the caller's own: path + tag + 12 random hex digits. The
    // caller creates it exclusively and asks again when it exists already.
    static std::string NameBeside(const std::string& path, const char* tag);

    // The tags of the files written beside their targets: ReplacingFile's new content, and
    // the earlier content WriteReplacingTogether keeps until every file is in place.
    static constexpr const char* kPartTag = ".part";
    static constexpr const char* kKeptTag = ".kept";
    // Removes, in folder and below, the files of those two kinds that a write cut short (a
    // crash, a kill) left behind. Only for a folder whose writers are all stopped or held off
    // (FolderLock), since a write in progress has a file of the same kind. Returns how many
    // were removed.
    static int RemoveLeftovers(const std::string& folder);

    // The folder part of path (everything before the last "/"), "" when there is none.
    static std::string ParentOf(const std::string& path);
};
