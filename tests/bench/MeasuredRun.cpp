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
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Waits until pid can be reaped or deadline passes; true when it can be reaped.
bool WaitForEnd(pid_t pid, Clock::time_point deadline)
{
    int fd = PidFdOf(pid);
    if (fd >= 0) {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                ::close(fd);
                return false;
            }
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready > 0) {
                ::close(fd);
                return true;
            }
            if (ready < 0 && errno != EINTR) {
                ::close(fd);
                break; // fall back to looking every millisecond
            }
        }
    }
    while (Clock::now() < deadline) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

MeasuredRun::Figures MeasuredRun::Run(const std::vector<std::string>& argv, const std::string& cwd, bool quiet,
                                      std::chrono::seconds limit)
{
    Figures figures;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t parent = ::getpid();
    const Clock::time_point start = Clock::now();
    pid_t pid = ::fork();
    if (pid < 0) {
        figures.failure = "fork failed";
        return figures;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(quiet ? null : STDERR_FILENO, STDOUT_FILENO);
        }
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }

    const bool ended = WaitForEnd(pid, start + limit);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    pid_t reaped;
    do {
        reaped = ::wait4(pid, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.maxRssKiB = usage.ru_maxrss;

    if (!ended) {
        figures.failure = argv[0] + " did not end within " + std::to_string(limit.count()) + " s";
    } else if (reaped != pid) {
        figures.failure = "cannot reap " + argv[0];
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
        if (std::sscanf(line, "RssAnon: %ld", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib;
}
