/*
 * Runs a program in a forked child and measures it. Before exec, the child sets up its standard
 * streams, environment and folder from the options, while the parent waits for the end, for a done
 * test or for the time limit. The wait only peeks at the child's end without reaping it, so that a
 * single wait4 afterwards collects both the exit status and the peak resident memory.
 * OwnPrivateRssKiB reads the calling process's own anonymous resident memory.
 */
#include "tests/bench/MeasuredRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor that becomes readable when the process ends; -1 when the system has none.
int PidFdOf(pid_t pid)
{
#ifdef SYS_pidfd_open
    // The syscall returns -1 when it fails, so the result is -1 both then and where the call is
    // not defined.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Waits until pid can be reaped, done() is true or deadline passes. 1: can be reaped,
// 2: done, 0: the deadline passed.
int WaitForEnd(pid_t pid, Clock::time_point deadline, const std::function<bool()>& done)
{
    // With a done test the child is looked at every millisecond; otherwise its end is
    // awaited on a descriptor that becomes readable then, where the system has one.
    int fd = done ? -1 : PidFdOf(pid);
    if (fd >= 0) {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // The time left is recomputed on each pass, so a poll interrupted by a signal resumes
            // with only the remaining time.
            if (left <= 0) {
                ::close(fd);
                return 0;
            }
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready > 0) {
                ::close(fd);
                return 1;
            }
            if (ready < 0 && errno != EINTR) {
                ::close(fd);
                break; // fall back to looking every millisecond
            }
        }
    }
    while (Clock::now() < deadline) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child unreaped, so wait4 below still gets its usage figures.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return 1;
        if (done && done())
            return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

} // namespace

MeasuredRun::Figures MeasuredRun::Run(const std::vector<std::string>& argv, const Options& options)
{
    Figures figures;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t parent = ::getpid();
    figures.startedWall = std::chrono::system_clock::now();
    // Timing starts before fork, so the seconds include the fork and the exec.
    const Clock::time_point start = Clock::now();
    pid_t pid = ::fork();
    if (pid < 0) {
        figures.failure = "fork failed";
        return figures;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect would never send the signal, so a changed
        // parent pid ends the child at once.
        if (::getppid() != parent)
            ::_exit(127);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(options.quiet ? null : STDERR_FILENO, STDOUT_FILENO);
        }
        if (!options.outputPath.empty()) {
            int out = ::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0)
                ::_exit(126);
        }
        for (const std::string& setting : options.env)
            ::putenv(const_cast<char*>(setting.c_str())); // the child's own copy of the strings
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }

    const int ended = WaitForEnd(pid, start + options.limit, options.done);
    // The child is killed also when the done test ended the wait (result 2), not only at the
    // deadline.
    if (ended != 1)
        ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    pid_t reaped;
    do {
        reaped = ::wait4(pid, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // On Linux, ru_maxrss is counted in KiB.
    figures.maxRssKiB = usage.ru_maxrss;

    if (ended == 0) {
        figures.failure = argv[0] + " did not end within " + std::to_string(options.limit.count()) + " s";
    } else if (reaped != pid) {
        figures.failure = "cannot reap " + argv[0];
    } else if (ended == 2) {
        figures.ok = true;
    } else if (WIFSIGNALED(status)) {
        figures.failure = argv[0] + " ended by signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        figures.failure = argv[0] + " exited with " + std::to_string(WEXITSTATUS(status));
    } else {
        figures.ok = true;
    }
    return figures;
}

long MeasuredRun::OwnPrivateRssKiB()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // The result is 0 when the file cannot be opened or has no RssAnon line.
        if (std::sscanf(line, "RssAnon: %ld", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib;
}
