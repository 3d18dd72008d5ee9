/*
 * Starts a child with posix_spawn and tracks it by pid. HasEnded polls without blocking and turns
 * the wait status into m_strEnd. End escalates from SIGTERM to SIGKILL, polling every 20 ms in
 * between. m_pid drops to 0 once the child is reaped, which is how each method tells that nothing
 * is left to watch.
 */
#include "platform/sys/WatchedProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

bool WatchedProcess::Start(const std::string& program, const std::string& workingFolder, const std::string& envName,
                           const std::string& envValue)
{
    QOR_CHECK_THREAD(m_thread);
    m_pid = 0;
    m_strEnd.clear();
    std::vector<std::string> variables;
    const std::string prefix = envName + "=";
    // Copies the environment but drops every entry beginning with envName=, so the variable
    // appears once, with envValue, appended after the loop.
    for (char** e = environ; e && *e; ++e)
        if (envName.empty() || std::string(*e).compare(0, prefix.size(), prefix) != 0)
            variables.emplace_back(*e);
    if (!envName.empty())
        variables.push_back(prefix + envValue);
    // envp points into the strings held by variables, so variables must not change until
    // posix_spawn has returned.
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (started)
        m_pid = pid;
    return started;
}

bool WatchedProcess::HasEnded()
{
    QOR_CHECK_THREAD(m_thread);
    if (m_pid <= 0)
        return !m_strEnd.empty();
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    // 0 means the child still runs; an EINTR is left for the next poll.
    if (r == 0 || (r < 0 && errno == EINTR))
        return false;
    // A waitpid error other than EINTR counts as the end; a status that is neither an exit nor a
    // signal leaves the child watched.
    if (r < 0)
        m_strEnd = "ended (not seen how)";
    else if (WIFEXITED(status))
        m_strEnd = "exit status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        m_strEnd = "killed by signal " + std::to_string(WTERMSIG(status));
    else
        return false;
    m_pid = 0;
    return true;
}

bool WatchedProcess::End(int graceMs)
{
    QOR_CHECK_THREAD(m_thread);
    if (m_pid <= 0 || HasEnded())
        return true;
    ::kill(m_pid, SIGTERM);
    // Polls in 20 ms steps; with graceMs 50 it polls at about 0, 20 and 40 ms, then sleeps once
    // more, about 60 ms in all, before SIGKILL.
    for (int waited = 0; waited < graceMs; waited += 20) {
        if (HasEnded())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(m_pid, SIGKILL);
    // A blocking waitpid after SIGKILL reaps the child so it does not stay a zombie; its status is
    // not kept.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_strEnd = "killed";
    m_pid = 0;
    return true;
}
