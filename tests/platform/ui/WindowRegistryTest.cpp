// Windows of other programs: finding them by class and caption, synchronous sends that nest
// across two programs, WM_COPYDATA, posts, clean-up after programs that ended, and refusal
// of other users' programs and endpoints.
//
// The other programs are copies of this test program started with a role (see main): a
// "peer" runs the application loop with one registered window; a "forged-server" listens
// like an endpoint as another user and answers everything. No display is needed.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/IpcFrame.h"
#include "platform/ipc/WindowHandle.h"
#include "platform/ipc/WindowRegistry.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WindowFunctions.h"
#include "tests/fixtures/TempFolder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;

// Messages a peer understands.
constexpr UINT kMsgEcho = WM_USER + 1;     // returns lParam * 3 + 1
constexpr UINT kMsgQuit = WM_USER + 2;     // ends the peer's loop
constexpr UINT kMsgNest2 = WM_USER + 3;    // handled by the test program's own window
constexpr UINT kMsgNest3 = WM_USER + 4;    // returns lParam * 10 + 3
constexpr UINT kMsgDie = WM_USER + 5;      // the peer kills itself inside the handler
constexpr UINT kMsgFdCount = WM_USER + 6;  // the peer's number of open descriptors
constexpr UINT kMsgSlow = WM_USER + 7;     // takes 1.5 s, then remembers lParam
constexpr UINT kMsgLastSlow = WM_USER + 8; // the lParam kMsgSlow remembered last
constexpr UINT kMsgHandled = WM_USER + 9;  // how many messages the peer handled before
constexpr UINT kMsgModal = WM_USER + 10;   // runs a nested loop (as a modal dialog does) until
                                           // kMsgEndModal; returns 5
constexpr UINT kMsgEndModal = WM_USER + 11; // ends that loop: 1, or 0 when none runs
constexpr UINT kMsgPoke = WM_USER + 12;    // posted: sends kMsgEndModal to "QorModalPeer"
                                           // until a loop ended (at most 10 s)

// WM_COPYDATA codes a peer understands; any other code is answered with CopyDataDigest.
constexpr uintptr_t kCodeNest1 = 100; // 4 bytes: a value v; returns Send(test, kMsgNest2, v + 1) * 10 + 1
constexpr uintptr_t kCodeCaption = 101; // the bytes become the window's caption

constexpr const char* kParentClass = "QorTestParent";

int64_t MsSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    auto t0 = Clock::now();
    while (!done()) {
        if (MsSince(t0) > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int CountOpenFds()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++n;
        closedir(dir);
    }
    return n;
}

// What a peer answers to WM_COPYDATA with an unknown code: FNV-1a over the code and the
// bytes, or -1 when the block is malformed (no bytes but a pointer, or the reverse).
LRESULT CopyDataDigest(const COPYDATASTRUCT& cds)
{
    if ((cds.cbData == 0) != (cds.lpData == nullptr))
        return -1;
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](unsigned char c) { h = (h ^ c) * 1099511628211ull; };
    uint64_t code = cds.dwData;
    for (int i = 0; i < 8; ++i)
        mix(static_cast<unsigned char>(code >> (8 * i)));
    for (DWORD i = 0; i < cds.cbData; ++i)
        mix(static_cast<const unsigned char*>(cds.lpData)[i]);
    return static_cast<LRESULT>(h & 0x7fffffffffffffffull);
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(dir);
    }
    return names;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void AppendLine(const std::string& path, const std::string& line)
{
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

// A window of this process whose handling is given by the test.
class TestWindow : public CWnd
{
public:
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;

    bool Make(const std::string& className, const std::string& caption)
    {
        m_strText = caption;
        AttachHandle();
        RegisterTopLevel(className);
        return GetSafeHwnd() != nullptr;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return onMessage ? onMessage(message, wParam, lParam) : 0;
    }
};

// One request frame straight onto an endpoint's socket, bypassing the sender's checks.
// The reply's result, or nothing when the connection ends without a reply.
std::optional<int64_t> RawSend(const std::string& socketPath, UINT message, LPARAM lParam)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::optional<int64_t> result;
    ipc::RequestHeader head{ipc::kRequestMagic, 0, message, 0, 0, lParam, 0};
    ipc::Reply reply{};
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, &head, sizeof head, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof head) &&
        recv(fd, &reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply) &&
        reply.magic == ipc::kReplyMagic && reply.delivered == 1)
        result = reply.result;
    close(fd);
    return result;
}

bool BecomeNobody()
{
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// ---- Roles of the copies of this program --------------------------------------------

// peer <class> <caption> [--nobody]: one registered window on the application loop. Each
// message it handles is logged to $XDG_RUNTIME_DIR/peer.log.
int RunPeer(const std::string& className, const std::string& caption)
{
    alarm(30); // a peer never outlives a test that lost track of it (or hangs)
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string log = std::string(runtime ? runtime : "/tmp") + "/peer.log";
    CWinApp app("peer");
    TestWindow wnd;
    int handled = 0;
    LPARAM lastSlow = 0;
    uint64_t modal = 0;
    wnd.onMessage = [&](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        AppendLine(log, message == WM_COMMAND ? std::to_string(message) + " " + std::to_string(lParam)
                                              : std::to_string(message));
        int before = handled++;
        switch (message) {
        case kMsgEcho:
            return lParam * 3 + 1;
        case kMsgQuit:
            PostQuitMessage(0);
            return 1;
        case kMsgNest3:
            return lParam * 10 + 3;
        case kMsgDie:
            kill(getpid(), SIGKILL);
            pause();
            return 0;
        case kMsgFdCount:
            return CountOpenFds();
        case kMsgSlow:
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            lastSlow = lParam;
            return 0;
        case kMsgLastSlow:
            return lastSlow;
        case kMsgHandled:
            return before;
        case kMsgModal:
            modal = MessageLoop::NewModalId();
            MessageLoop::RunModal(modal);
            modal = 0;
            return 5;
        case kMsgEndModal:
            if (modal == 0)
                return 0;
            MessageLoop::EndModal(modal);
            return 1;
        case kMsgPoke:
            WaitUntil([] { return SendMessageA(FindWindowA("QorModalPeer", nullptr), kMsgEndModal, 0, 0) == 1; },
                      10000);
            return 0;
        case WM_COPYDATA: {
            const auto& cds = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (cds.dwData == kCodeNest1 && cds.cbData == 4) {
                int32_t v = 0;
                std::memcpy(&v, cds.lpData, 4);
                HWND parent = FindWindowA(kParentClass, nullptr);
                return SendMessageA(parent, kMsgNest2, 0, v + 1) * 10 + 1;
            }
            if (cds.dwData == kCodeCaption) {
                wnd.SetWindowText(std::string(static_cast<const char*>(cds.lpData), cds.cbData).c_str());
                return 1;
            }
            return CopyDataDigest(cds);
        }
        default:
            return 0;
        }
    };
    if (!wnd.Make(className, caption))
        return 2;
    return app.Run();
}

// forged-server <socket path>: as another user, listens on the path and answers every
// request with 42, counting the requests in "<path>.count". The socket is bound under
// another name and renamed once it listens: a test that sees the path may connect at once.
int RunForgedServer(const std::string& path)
{
    alarm(30);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string bound = path + ".new";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", bound.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
        rename(bound.c_str(), path.c_str()) != 0)
        return 2;
    int requests = 0;
    for (;;) {
        int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0)
            continue;
        ipc::RequestHeader head{};
        timeval tv{2, 0};
        setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (recv(conn, &head, sizeof head, MSG_WAITALL) == static_cast<ssize_t>(sizeof head)) {
            std::ofstream(path + ".count", std::ios::trunc) << ++requests;
            ipc::Reply reply{ipc::kReplyMagic, 1, 42};
            send(conn, &reply, sizeof reply, MSG_NOSIGNAL);
        }
        close(conn);
    }
}

// ---- The test program's side -----------------------------------------------------------

std::string g_self;

// A copy of this program in a role; killed and reaped when the object goes.
class Child
{
public:
    explicit Child(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{g_self, "--role"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, g_self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_pid > 0; }

    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    // The exit status after a normal end within timeoutMs; -1 otherwise.
    int WaitExit(int timeoutMs)
    {
        int status = 0;
        bool ended = WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs);
        if (!ended)
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
};

// Each test gets a fresh per-user folder, so it never sees real windows or another test's.
class CrossProcessWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            m_oldRuntime = old;
        setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_oldRuntime)
            setenv("XDG_RUNTIME_DIR", m_oldRuntime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    std::string Folder() const { return m_runtime.Path() + "/qorweb"; }

    // Starts a peer and waits until its window can be found.
    std::unique_ptr<Child> StartPeer(const std::string& className, const std::string& caption)
    {
        auto child = std::make_unique<Child>(std::vector<std::string>{"peer", className, caption});
        EXPECT_TRUE(child->Started());
        EXPECT_TRUE(WaitUntil([&] { return FindWindowA(className.c_str(), nullptr) != nullptr; }, 10000))
            << "peer " << className << " did not register";
        return child;
    }

    TempFolder m_runtime;
    std::optional<std::string> m_oldRuntime;
};

TEST_F(CrossProcessWindows, FindsByClassCaptionBothOrAnyExactly)
{
    // Long and Chinese, with characters a file name could not hold.
    std::string caption = "更新文件已下载完成，是否更新？/\\\n";
    for (int i = 0; i < 40; ++i)
        caption += "首页 ";
    auto peer = StartPeer("QorTestPeer", caption);
    HWND h = FindWindowA("QorTestPeer", nullptr);
    ASSERT_NE(h, nullptr);

    struct Case
    {
        const char* what;
        std::optional<std::string> className;
        std::optional<std::string> caption;
        bool found;
    } cases[] = {
        {"class", "QorTestPeer", std::nullopt, true},
        {"caption", std::nullopt, caption, true},
        {"both", "QorTestPeer", caption, true},
        {"any", std::nullopt, std::nullopt, true},
        {"other class", "QorTestPee", std::nullopt, false},
        {"class differing in case", "qortestpeer", std::nullopt, false},
        {"caption prefix", std::nullopt, caption.substr(0, caption.size() - 1), false},
        {"right class, other caption", "QorTestPeer", "QorUpdate", false},
        {"empty caption", std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        HWND found = FindWindowA(c.className ? c.className->c_str() : nullptr, c.caption ? c.caption->c_str() : nullptr);
        // One handle per window for the life of the process.
        EXPECT_EQ(found, c.found ? h : nullptr) << c.what;
    }
    EXPECT_EQ(SendMessageA(h, kMsgEcho, 0, 14), 43);

    // A new caption: found by it, no longer by the old one; the handle stays the same.
    std::string renamed = "QorUpdate";
    COPYDATASTRUCT cds{kCodeCaption, static_cast<DWORD>(renamed.size()), renamed.data()};
    ASSERT_EQ(SendMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
    EXPECT_EQ(FindWindowA(nullptr, "QorUpdate"), h);
    EXPECT_EQ(FindWindowA(nullptr, caption.c_str()), nullptr);

    // A program that ends normally takes its endpoint with it.
    EXPECT_EQ(SendMessageA(h, kMsgQuit, 0, 0), 1);
    EXPECT_EQ(peer->WaitExit(5000), 0);
    EXPECT_EQ(FindWindowA(nullptr, nullptr), nullptr);
    EXPECT_TRUE(FilesIn(Folder()).empty());
}

TEST_F(CrossProcessWindows, EndedProgramIsNotFoundAndItsFilesAreRemoved)
{
    auto keep = StartPeer("QorKeep", "keep");
    auto gone = StartPeer("QorGone", "gone");
    auto other = StartPeer("QorOther", "other");
    HWND h = FindWindowA("QorGone", nullptr);
    ASSERT_NE(h, nullptr);
    size_t filesOfAll = FilesIn(Folder()).size();
    // SIGKILL: no chance to clean up. The other one is not looked for, and goes all the same.
    gone->Kill();
    other->Kill();

    // Left-overs of a program that died while registering: a socket without its info, and
    // an info still being written; their program is gone.
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    std::string orphan = Folder() + "/w" + std::to_string(dead) + "-1-0000abcd";
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s.sock", orphan.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    std::ofstream(orphan + ".info.tmp") << "partial";

    auto t0 = Clock::now();
    EXPECT_EQ(FindWindowA("QorGone", nullptr), nullptr);
    EXPECT_EQ(FindWindowA(nullptr, "gone"), nullptr);
    EXPECT_EQ(SendMessageA(h, kMsgEcho, 0, 1), 0);
    EXPECT_FALSE(PostMessageA(h, kMsgEcho, 0, 1));
    EXPECT_LT(MsSince(t0), 2000);

    // Only the live program's endpoint is left, and it still answers.
    EXPECT_EQ(FilesIn(Folder()).size(), filesOfAll / 3);
    HWND k = FindWindowA("QorKeep", nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(SendMessageA(k, kMsgEcho, 0, 2), 7);
}

TEST_F(CrossProcessWindows, NestedSendsThreeDeepAcrossTwoPrograms)
{
    // This program's window: handles kMsgNest2 while it waits in its own send to the peer,
    // by sending kMsgNest3 back to the peer, which is waiting in its send to us.
    TestWindow mine;
    int nest2Calls = 0;
    mine.onMessage = [&](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message != kMsgNest2)
            return 0;
        ++nest2Calls;
        HWND peer = FindWindowA(nullptr, "peer caption");
        return SendMessageA(peer, kMsgNest3, 0, lParam + 1) * 10 + 2;
    };
    ASSERT_TRUE(mine.Make(kParentClass, "parent caption"));
    auto peer = StartPeer("QorNestPeer", "peer caption");
    HWND h = FindWindowA("QorNestPeer", nullptr);

    // As the update handshake sends: wParam is the sender's window, 4 bytes of data.
    int32_t value = 1;
    COPYDATASTRUCT cds{kCodeNest1, sizeof value, &value};
    // Innermost first: 3 -> 33 -> 332 -> 3321; each step's result comes back out.
    EXPECT_EQ(SendMessageA(h, WM_COPYDATA, reinterpret_cast<WPARAM>(mine.GetSafeHwnd()), reinterpret_cast<LPARAM>(&cds)),
              3321);
    EXPECT_EQ(nest2Calls, 1);

    // Again, so that nothing is left behind by the first round.
    value = 5;
    EXPECT_EQ(SendMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 7321);
    EXPECT_EQ(nest2Calls, 2);
}

TEST_F(CrossProcessWindows, HandlerInANestedLoopStillTakesMessages)
{
    // The modal peer's handler runs a nested loop, as a modal dialog does, until a message
    // from a third program reaches it there.
    auto modalPeer = StartPeer("QorModalPeer", "modal");
    auto pokePeer = StartPeer("QorPokePeer", "poke");
    ASSERT_TRUE(PostMessageA(FindWindowA("QorPokePeer", nullptr), kMsgPoke, 0, 0));
    auto t0 = Clock::now();
    EXPECT_EQ(SendMessageA(FindWindowA("QorModalPeer", nullptr), kMsgModal, 0, 0), 5);
    EXPECT_LT(MsSince(t0), 10000);
}

TEST_F(CrossProcessWindows, ReceiverDyingDuringSendGivesZeroAtOnce)
{
    auto peer = StartPeer("QorDyingPeer", "dying");
    HWND h = FindWindowA("QorDyingPeer", nullptr);
    ASSERT_EQ(SendMessageA(h, kMsgEcho, 0, 0), 1);
    auto t0 = Clock::now();
    EXPECT_EQ(SendMessageA(h, kMsgDie, 0, 0), 0);
    EXPECT_LT(MsSince(t0), 2000);
}

TEST_F(CrossProcessWindows, SilentConnectionsHoldUpNothing)
{
    auto peer = StartPeer("QorSilentPeer", "silent");
    HWND h = FindWindowA("QorSilentPeer", nullptr);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", h->endpoint.c_str());
    // Connections that say nothing, or half a request, and stay open.
    auto openSilent = [&](size_t bytes) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ipc::RequestHeader head{ipc::kRequestMagic, 0, kMsgEcho, 0, 0, 1, 0};
        EXPECT_EQ(send(fd, &head, bytes, MSG_NOSIGNAL), static_cast<ssize_t>(bytes));
        return fd;
    };
    std::vector<int> silent{openSilent(0), openSilent(0), openSilent(sizeof(ipc::RequestHeader) / 2)};

    auto t0 = Clock::now();
    EXPECT_EQ(SendMessageA(h, kMsgEcho, 0, 3), 10);
    EXPECT_LT(MsSince(t0), 1000);

    // Another program that holds a hundred connections open keeps nobody else's messages out.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        alarm(20);
        for (int i = 0; i < 100; ++i) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                _exit(1);
        }
        (void)!write(ready[1], "r", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    t0 = Clock::now();
    EXPECT_EQ(SendMessageA(h, kMsgEcho, 0, 5), 16);
    EXPECT_LT(MsSince(t0), 1000);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    // The receiver drops them after a few seconds, unanswered.
    for (int fd : silent) {
        pollfd pfd{fd, POLLIN, 0};
        EXPECT_EQ(poll(&pfd, 1, 6000), 1);
        char byte;
        EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 0);
        close(fd);
    }

    // Nor do they hold up the program's end.
    silent = {openSilent(0), openSilent(7)};
    t0 = Clock::now();
    EXPECT_EQ(SendMessageA(h, kMsgQuit, 0, 0), 1);
    EXPECT_EQ(peer->WaitExit(5000), 0);
    EXPECT_LT(MsSince(t0), 1000);
    for (int fd : silent)
        close(fd);
}

TEST_F(CrossProcessWindows, OnlyMessagesSafeFromOutsideReachTheWindow)
{
    auto peer = StartPeer("QorLifePeer", "life");
    HWND h = FindWindowA("QorLifePeer", nullptr);
    // Messages with a device context, a structure or the window's own state in their
    // parameters: junk there would crash the receiver or act on its life.
    const WPARAM junk = 0xdeadbeef;
    for (UINT message : {WM_DESTROY, WM_INITDIALOG, WM_PAINT, WM_TIMER, WM_ERASEBKGND, WM_CREATE, WM_SIZE,
                         WM_DRAWITEM, WM_GETMINMAXINFO, WM_SYSCOMMAND, WM_LBUTTONDOWN, WM_MOUSEMOVE, 0xC000u}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(SendMessageA(h, message, junk, static_cast<LPARAM>(junk)), 0);
        EXPECT_FALSE(PostMessageA(h, message, junk, static_cast<LPARAM>(junk)));
    }
    // The window lives on and takes what other programs may send it; a control named in
    // WM_COMMAND's lParam arrives as none.
    EXPECT_EQ(SendMessageA(h, kMsgEcho, 0, 1), 4);
    EXPECT_EQ(SendMessageA(h, WM_COMMAND, 7, static_cast<LPARAM>(junk)), 0);
    EXPECT_TRUE(PostMessageA(h, WM_CLOSE, 0, 0));
    const std::string log = m_runtime.Path() + "/peer.log";
    const std::string handled = std::to_string(kMsgEcho) + "\n" + std::to_string(WM_COMMAND) + " 0\n" +
                                std::to_string(WM_CLOSE) + "\n";
    EXPECT_TRUE(WaitUntil([&] { return ReadText(log) == handled; }, 5000)) << ReadText(log);
}

TEST_F(CrossProcessWindows, CopyDataCarriesCodeAndBytes)
{
    auto peer = StartPeer("QorDataPeer", "data");
    HWND h = FindWindowA("QorDataPeer", nullptr);
    auto pattern = [](size_t n) {
        std::vector<unsigned char> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
        return bytes;
    };
    struct Case
    {
        const char* what;
        uintptr_t code;
        size_t size;
    } cases[] = {
        {"the update handshake's form", 0, 4},
        {"code only", 3, 0},
        {"32-bit code", 0xFFFFFFFFu, 16},
        {"large block", 7, 300000},
        {"largest block", 8, ipc::kMaxCopyData},
    };
    for (const Case& c : cases) {
        auto bytes = pattern(c.size);
        COPYDATASTRUCT cds{c.code, static_cast<DWORD>(c.size), c.size ? bytes.data() : nullptr};
        LRESULT expected = CopyDataDigest(cds);
        EXPECT_EQ(SendMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), expected) << c.what;
    }

    // Too large, or bytes promised without a pointer: not sent, the handler does not run.
    LRESULT handled = SendMessageA(h, kMsgHandled, 0, 0);
    auto big = pattern(ipc::kMaxCopyData + 1);
    COPYDATASTRUCT tooLarge{9, static_cast<DWORD>(big.size()), big.data()};
    COPYDATASTRUCT noPointer{9, 4, nullptr};
    EXPECT_EQ(SendMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&tooLarge)), 0);
    EXPECT_EQ(SendMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&noPointer)), 0);
    EXPECT_EQ(SendMessageA(h, WM_COPYDATA, 0, 0), 0);
    EXPECT_EQ(SendMessageA(h, kMsgHandled, 0, 0), handled + 1);
}

TEST_F(CrossProcessWindows, PostDoesNotWaitForTheHandler)
{
    auto peer = StartPeer("QorPostPeer", "post");
    HWND h = FindWindowA("QorPostPeer", nullptr);
    auto t0 = Clock::now();
    EXPECT_TRUE(PostMessageA(h, kMsgSlow, 0, 77));
    EXPECT_LT(MsSince(t0), 1000);
    // The handler runs after the post has returned. (A send may overtake the post, as sent
    // messages are taken before posted ones.)
    EXPECT_TRUE(WaitUntil([&] { return SendMessageA(h, kMsgLastSlow, 0, 0) == 77; }, 10000));
    EXPECT_GE(MsSince(t0), 1400);

    // A block of bytes cannot wait in a queue: never posted.
    int32_t value = 0;
    COPYDATASTRUCT cds{0, sizeof value, &value};
    EXPECT_FALSE(PostMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
}

TEST_F(CrossProcessWindows, ManySendsAndFindsLeaveNoDescriptorsOpen)
{
    auto peer = StartPeer("QorFdPeer", "fds");
    HWND h = FindWindowA("QorFdPeer", nullptr);
    LRESULT peerBefore = SendMessageA(h, kMsgFdCount, 0, 0);
    int before = CountOpenFds();
    int wrong = 0;
    for (int i = 0; i < 1000; ++i) {
        if (SendMessageA(h, kMsgEcho, 0, i) != i * 3 + 1)
            ++wrong;
        if (i % 10 == 0 && FindWindowA("QorFdPeer", nullptr) != h)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(CountOpenFds(), before);
    EXPECT_EQ(SendMessageA(h, kMsgFdCount, 0, 0), peerBefore);
}

TEST_F(CrossProcessWindows, WindowsOfThisProgramAreCalledDirectly)
{
    CWinApp app("test");
    TestWindow wnd;
    std::vector<std::pair<UINT, LPARAM>> got;
    wnd.onMessage = [&](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        got.emplace_back(message, lParam);
        return lParam + 1000;
    };
    ASSERT_TRUE(wnd.Make("QorLocal", "local"));
    HWND h = FindWindowA("QorLocal", "local");
    EXPECT_EQ(h, wnd.GetSafeHwnd());
    EXPECT_EQ(SendMessageA(h, kMsgEcho, 0, 5), 1005);
    ASSERT_EQ(got.size(), 1u);

    // Posted: handled by the loop, before the quit posted after it.
    EXPECT_TRUE(PostMessageA(h, kMsgEcho, 0, 6));
    EXPECT_EQ(got.size(), 1u);
    PostQuitMessage(0);
    app.Run();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], std::make_pair(kMsgEcho, LPARAM{6}));

    // A destroyed window is not found; its handle is refused without being looked into.
    wnd.DestroyWindow();
    EXPECT_EQ(FindWindowA("QorLocal", nullptr), nullptr);
    EXPECT_TRUE(FilesIn(Folder()).empty());
    EXPECT_EQ(SendMessageA(h, kMsgEcho, 0, 5), 0);
    EXPECT_FALSE(PostMessageA(h, kMsgEcho, 0, 5));
    EXPECT_EQ(SendMessageA(nullptr, kMsgEcho, 0, 5), 0);
}

TEST_F(CrossProcessWindows, FolderMustBeAPrivateFolderOfThisUser)
{
    const std::string runtime = m_runtime.Path();
    const std::string folder = Folder();
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        bool usable;
        bool needsRoot;
    } cases[] = {
        {"made when missing", [] {}, true, false},
        {"private", [&] { mkdir(folder.c_str(), 0700); }, true, false},
        {"group can read", [&] { mkdir(folder.c_str(), 0700); chmod(folder.c_str(), 0750); }, false, false},
        {"others can enter", [&] { mkdir(folder.c_str(), 0700); chmod(folder.c_str(), 0701); }, false, false},
        {"symbolic link to a private folder",
         [&] {
             mkdir((runtime + "/real").c_str(), 0700);
             EXPECT_EQ(symlink((runtime + "/real").c_str(), folder.c_str()), 0);
         },
         false, false},
        {"a file", [&] { std::ofstream(folder) << "x"; }, false, false},
        {"another user's",
         [&] {
             mkdir(folder.c_str(), 0700);
             EXPECT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
         },
         false, true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && geteuid() != 0)
            continue;
        std::filesystem::remove_all(runtime + "/real");
        std::filesystem::remove_all(folder);
        c.prepare();
        TestWindow wnd;
        EXPECT_EQ(WindowRegistry::Folder(), c.usable ? folder : "") << c.what;
        WindowRegistry::Endpoint endpoint;
        endpoint.handle = wnd.GetSafeHwnd();
        endpoint.send = [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
        endpoint.post = [](UINT, WPARAM, LPARAM) -> BOOL { return TRUE; };
        EXPECT_EQ(WindowRegistry::Register(&wnd, endpoint, "QorFolder", "folder"), c.usable) << c.what;
        if (c.usable) {
            struct stat st{};
            ASSERT_EQ(lstat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u) << c.what;
            WindowRegistry::Unregister(&wnd);
        }
    }

    // A folder that loses its protection is no longer used, even for a live window.
    std::filesystem::remove_all(folder);
    auto peer = StartPeer("QorFolderPeer", "folder");
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(FindWindowA("QorFolderPeer", nullptr), nullptr);
    chmod(folder.c_str(), 0700);
    EXPECT_NE(FindWindowA("QorFolderPeer", nullptr), nullptr);
}

// Another user's programs: needs root, to start them as "nobody".
class OtherUser : public CrossProcessWindows
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run a program as another user";
        CrossProcessWindows::SetUp();
    }

    // A private folder of the other user.
    std::string NobodyFolder(const TempFolder& base)
    {
        EXPECT_EQ(chown(base.Path().c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(chmod(base.Path().c_str(), 0700), 0);
        return base.Path();
    }
};

TEST_F(OtherUser, ReceiverRefusesASenderOfAnotherUser)
{
    TempFolder base;
    std::string runtime = NobodyFolder(base);
    Child peer({"peer", "QorNobody", "nobody", "--nobody", runtime});
    ASSERT_TRUE(peer.Started());
    std::string socketPath;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& name : FilesIn(runtime + "/qorweb"))
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".info") == 0)
                    socketPath = runtime + "/qorweb/" + name.substr(0, name.size() - 5) + ".sock";
            return !socketPath.empty();
        },
        10000));

    // This program (root) writes a well-formed request: the connection is closed unanswered.
    EXPECT_FALSE(RawSend(socketPath, kMsgEcho, 7).has_value());

    // The same request from a program of the peer's own user is answered.
    pid_t helper = fork();
    if (helper == 0) {
        if (!BecomeNobody())
            _exit(3);
        auto result = RawSend(socketPath, kMsgEcho, 7);
        _exit(result && *result == 22 ? 0 : 1);
    }
    int status = -1;
    ASSERT_TRUE(WaitUntil([&] { return waitpid(helper, &status, WNOHANG) == helper; }, 10000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The handler ran for the helper only.
    EXPECT_EQ(ReadText(runtime + "/peer.log"), std::to_string(kMsgEcho) + "\n");
}

TEST_F(OtherUser, ForgedEndpointIsNotUsed)
{
    TempFolder base;
    std::string forgedPath = NobodyFolder(base) + "/forged.sock";
    Child forged({"forged-server", forgedPath});
    ASSERT_TRUE(WaitUntil([&] { return access(forgedPath.c_str(), F_OK) == 0; }, 10000));
    EXPECT_EQ(RawSend(forgedPath, kMsgEcho, 5), 42); // it answers anyone

    // A live window of ours whose socket file belongs to another user is not used either.
    auto chowned = StartPeer("QorChowned", "chowned");
    std::string chownedSocket = FindWindowA("QorChowned", nullptr)->endpoint;
    ASSERT_EQ(chown(chownedSocket.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(FindWindowA("QorChowned", nullptr), nullptr);
    ASSERT_EQ(chown(chownedSocket.c_str(), 0, 0), 0);
    EXPECT_NE(FindWindowA("QorChowned", nullptr), nullptr);

    // A genuine window, found and answering; then its program dies and another user's
    // listener takes the place of its socket.
    auto peer = StartPeer("QorForged", "forged");
    HWND h = FindWindowA("QorForged", nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SendMessageA(h, kMsgEcho, 0, 5), 16);
    std::string endpoint = h->endpoint;
    peer->Kill();
    ASSERT_EQ(rename(forgedPath.c_str(), endpoint.c_str()), 0);

    // The sender checks who listens before it writes anything.
    EXPECT_EQ(SendMessageA(h, kMsgEcho, 0, 5), 0);
    EXPECT_FALSE(PostMessageA(h, kMsgEcho, 0, 5));
    // A socket file of another user is not used; nor one of ours with another user listening.
    EXPECT_EQ(FindWindowA("QorForged", nullptr), nullptr);
    ASSERT_EQ(chown(endpoint.c_str(), 0, 0), 0);
    EXPECT_EQ(FindWindowA("QorForged", nullptr), nullptr);
    EXPECT_EQ(SendMessageA(h, kMsgEcho, 0, 5), 0);

    EXPECT_EQ(ReadText(forgedPath + ".count"), "1"); // only the direct request above
}

} // namespace

int main(int argc, char** argv)
{
    g_self = "/proc/self/exe";
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0)
        g_self.assign(path, static_cast<size_t>(n));

    if (argc >= 3 && std::strcmp(argv[1], "--role") == 0) {
        std::string role = argv[2];
        if (role == "peer" && argc >= 5) {
            if (argc >= 7 && std::strcmp(argv[5], "--nobody") == 0) {
                setenv("XDG_RUNTIME_DIR", argv[6], 1);
                if (!BecomeNobody())
                    return 3;
            }
            return RunPeer(argv[3], argv[4]);
        }
        if (role == "forged-server" && argc >= 4)
            return BecomeNobody() ? RunForgedServer(argv[3]) : 3;
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
