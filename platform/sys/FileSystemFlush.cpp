/*
 * Decides once per process, from the kernel release, whether a whole-file-system flush reports
 * failed writes; only then is the folder kept open, so Flush runs syncfs on its file system, and
 * otherwise returns the reason kept at construction.
 */
#include "platform/sys/FileSystemFlush.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/sys/CrashPoint.h"

namespace {

bool RunningKernelReportsErrors()
{
    // Computed once and kept; a failing uname counts as a kernel that does not report.
    static const bool reports = [] {
        struct utsname name;
        return ::uname(&name) == 0 && FileSystemFlush::KernelReportsErrors(name.release);
    }();
    return reports;
}

} // namespace

// Only where a failed write would be reported: an unchecked flush must not pass for a checked one.
FileSystemFlush::FileSystemFlush(const std::string& folder)
    : m_folder(RunningKernelReportsErrors() ? ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1)
{
    if (!RunningKernelReportsErrors())
        m_notOpened = FileResult::Refused("this kernel does not report failed writes to a whole-disk flush");
    else if (!m_folder)
        m_notOpened = FileResult::FromErrno();
}

FileResult FileSystemFlush::Flush()
{
    QOR_CHECK_THREAD(m_thread);
    if (!m_folder)
        return m_notOpened;
    return CrashPoint::Synced(::syncfs(m_folder.get()) == 0) ? FileResult() : FileResult::FromErrno();
}

bool FileSystemFlush::KernelReportsErrors(const std::string& release)
{
    int major = 0, minor = 0;
    if (std::sscanf(release.c_str(), "%d.%d", &major, &minor) != 2)
        return false;
    // "6.1.0-28-amd64" gives 6.1 and passes; "5.4.0" fails.
    return major > 5 || (major == 5 && minor >= 8);
}
