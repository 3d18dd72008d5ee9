#pragma once
// The real updater program in a temporary program folder, against the local HTTP server and
// a stand-in client, under a display: the fixture the updater's program tests share.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/UpdateMessages.h"
#include "platform/ipc/WindowHandle.h"
#include "platform/ui/WindowFunctions.h"
#include "tests/fixtures/HttpTestServer.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TransferHelpers.h"
#include "tests/updater/engine/EngineFixture.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A program started by the test; killed and reaped when the object goes.
class Child
{
public:
    // extraEnv: "NAME=value" settings for the program alone, on top of the test's environment.
    Child(const std::string& program, const std::string& folder, const std::vector<std::string>& extraEnv = {})
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        std::vector<char*> env;
        for (const std::string& e : extraEnv)
            env.push_back(const_cast<char*>(e.c_str()));
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, env.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (m_pid > 0 && !m_bDone) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits up to limit for the program to end; true when it did. Notes when.
    bool Wait(std::chrono::milliseconds limit)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && !m_bDone && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_bDone = true;
                m_endMs = NowMs();
                m_status = status;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return m_bDone;
    }
    // Whether the program has ended, looked at once without waiting.
    bool Ended()
    {
        int status = 0;
        if (m_pid > 0 && !m_bDone && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_bDone = true;
            m_endMs = NowMs();
            m_status = status;
        }
        return m_bDone;
    }
    long long EndMs() const { return m_endMs; }
    // Once ended: whether a signal ended it (a kill, or a crash), not its own exit.
    bool EndedBySignal() const { return m_bDone && WIFSIGNALED(m_status); }
    bool Started() const { return m_pid > 0; }
    // Ends the program at once, as a crash or kill -9 would.
    void Kill()
    {
        if (m_pid > 0 && !m_bDone) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
            m_bDone = true;
            m_endMs = NowMs();
        }
    }

private:
    pid_t m_pid = -1;
    bool m_bDone = false;
    long long m_endMs = 0;
    int m_status = 0;
};

struct Event
{
    long long ms;
    std::string what;
    long long value;
};

class UpdaterProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        setenv("QOR_STANDIN_RECORD", runtime.PathOf("record.txt").c_str(), 1);
        setenv("QOR_STANDIN_LIFE_MS", "6000", 1);
        unsetenv("QOR_STANDIN_ANSWER");
        unsetenv("QOR_STANDIN_HOLD_MS");
        unsetenv("QOR_STANDIN_PUSH_MS");
        unsetenv("QOR_STANDIN_LINGER_MS");
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            asanOptions = asan;
        for (const char* file : {"QorUpdate", "packs.ini"})
            fs::copy_file(std::string(QOR_PROGRAM_DIR) + "/" + file, program.PathOf(file));
        fs::copy_file(QOR_STANDIN_CLIENT, program.PathOf("QorWebClient"));
        SetAddress(http.Url(""));
    }

    void TearDown() override
    {
        if (asanOptions)
            setenv("ASAN_OPTIONS", asanOptions->c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        // A client that the updater started again is ended here too.
        for (const Event& e : Events())
            if (e.what == "start" || e.what == "second")
                ::kill(static_cast<pid_t>(e.value), SIGKILL);
    }

    void SetAddress(const std::string& url)
    {
        program.Write("config.ini", "[info]\r\nupdateWebAddress=" + url + "\r\n");
    }

    // Serves files held back in "ZQ_Temp\" until the user agrees, with their list.
    std::vector<CFileDesc> Serve(const std::map<std::string, std::string>& files)
    {
        std::vector<CFileDesc> records;
        for (const auto& [name, content] : files) {
            std::string path = name;
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            http.AddFile(path, content);
            records.push_back(Record(name, "v2-" + std::to_string(content.size()), static_cast<int32_t>(content.size()),
                                     "ZQ_Temp\\" + name));
        }
        http.AddFile("filelist_000.txt", ListBytes(records));
        return records;
    }

    std::unique_ptr<Child> StartClient()
    {
        auto client = std::make_unique<Child>(program.PathOf("QorWebClient"), program.Path());
        // Ready once its window can be found: its record says it started and its endpoint
        // is in the registry folder.
        for (int i = 0; i < 500 && !HasEvent("start"); ++i)
            std::this_thread::sleep_for(10ms);
        for (int i = 0; i < 200 && CountEndpoints() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        return client;
    }

    size_t CountEndpoints() const
    {
        std::error_code ec;
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(runtime.PathOf("qorweb"), ec))
            n += e.is_socket() ? 1 : 0;
        return n;
    }

    // For tests that time a program's end: in a sanitizer build the leak check at exit
    // takes half a second of its own. No effect in other builds.
    static void SkipLeakCheckAtExit()
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    }

    // The updater's dialog, as another program finds it (waits up to 10 s for it).
    HWND FindUpdater() const
    {
        HWND h = nullptr;
        for (int i = 0; i < 1000 && !h; ++i) {
            h = FindWindowA(nullptr, UpdateMessages::kUpdaterCaption);
            if (!h)
                std::this_thread::sleep_for(10ms);
        }
        return h;
    }

    // Runs the updater to its end (at most 30 s).
    std::unique_ptr<Child> RunUpdater()
    {
        auto updater = std::make_unique<Child>(program.PathOf("QorUpdate"), program.Path());
        EXPECT_TRUE(updater->Wait(30s)) << "the updater did not end";
        return updater;
    }

    std::vector<Event> Events() const
    {
        std::vector<Event> events;
        std::ifstream in(runtime.PathOf("record.txt"));
        Event e;
        while (in >> e.ms >> e.what >> e.value)
            events.push_back(e);
        return events;
    }
    int CountEvents(const std::string& what, long long value) const
    {
        int n = 0;
        for (const Event& e : Events())
            n += e.what == what && e.value == value ? 1 : 0;
        return n;
    }
    // Waits up to 30 s for the client to record the event.
    bool WaitForEvent(const std::string& what, long long value) const
    {
        for (int i = 0; i < 3000; ++i) {
            if (CountEvents(what, value) > 0)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool HasEvent(const std::string& what) const
    {
        for (const Event& e : Events())
            if (e.what == what)
                return true;
        return false;
    }
    std::string Sequence() const
    {
        // A second start of the client (the updater starts it once the download is done,
        // while it still runs) just ends, as the real client does; it is not part of the
        // exchange.
        std::string s;
        for (const Event& e : Events())
            if (e.what != "second")
                s += e.what + (e.what == "start" || e.what == "exit" ? "" : " " + std::to_string(e.value)) + ";";
        return s;
    }
    std::optional<Event> Find(const std::string& what, long long value, int nth = 0) const
    {
        for (const Event& e : Events())
            if (e.what == what && (value < 0 || e.value == value) && nth-- == 0)
                return e;
        return std::nullopt;
    }
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(program.PathOf(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& relative) const { return fs::exists(program.PathOf(relative)); }

    TempFolder runtime;
    TempFolder program;
    HttpTestServer http;
    std::optional<std::string> asanOptions;
};
