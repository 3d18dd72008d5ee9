/*
 * Checks the version gate FileSystemFlush puts on a kernel release string, then, where the running
 * kernel passes it, that flushing the file system under a freshly written temporary folder
 * succeeds twice and a path that does not exist fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/sys/FileSystemFlush.h"

namespace fs = std::filesystem;

// Only kernels that report a failed write to a whole-file-system flush may be trusted with it.
TEST(FileSystemFlush, TrustsOnlyKernelsThatReportFailedWrites)
{
    // The cut lies between 5.7.19 and 5.8.0; "10.0" passing shows the major number is compared as
    // a number, not as text, and a release with no number fails.
    const struct
    {
        const char* release;
        bool reports;
    } cases[] = {
        {"6.1.0-28-amd64", true}, {"5.8.0", true},  {"5.10.0-32-cloud-amd64", true}, {"10.0", true},
        {"5.7.19", false}, {"4.19.0-27-amd64", false}, {"", false}, {"linux", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSystemFlush::KernelReportsErrors(c.release), c.reports) << c.release;
}

TEST(FileSystemFlush, FlushesAnExistingFolderAndRefusesAMissingOne)
{
    struct utsname name;
    ASSERT_EQ(::uname(&name), 0);
    if (!FileSystemFlush::KernelReportsErrors(name.release))
        GTEST_SKIP() << "this kernel does not report failed writes to a file system flush";
    // The pid in the name keeps concurrent runs from sharing a folder.
    const fs::path dir = fs::temp_directory_path() / ("qor-flush-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "written.bin") << "bytes to put on disk";

    FileSystemFlush flush(dir.string());
    EXPECT_TRUE(flush.Flush());
    EXPECT_TRUE(flush.Flush()); // again: nothing failed since

    FileSystemFlush missing((dir / "absent").string());
    EXPECT_FALSE(missing.Flush());
    fs::remove_all(dir);
}
