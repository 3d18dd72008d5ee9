#pragma once
#include <string>

#include "platform/sys/FileResult.h"

// The lists whose release was rolled back because its client did not confirm that it runs:
// one identity a line (CMyDireVadir::GetListIdentity) in the file beside the local list with
// the suffix ".refused". The updater adds to it after a rollback; the engine reads it at
// every check, so that a refused release is not installed again while a newer list is.
// Any thread; one updater at a time writes (FolderLock).
class RefusedLists
{
public:
    static constexpr const char* kSuffix = ".refused";

    // Whether identity is recorded beside localListPath; false when there is no such file.
    static bool Contains(const std::string& localListPath, const std::string& identity);

    // Records identity (once) and puts it on disk. Fails, with the file as it was, when it
    // cannot be done.
    static FileResult Add(const std::string& localListPath, const std::string& identity);
};
