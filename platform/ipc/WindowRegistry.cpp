#include "platform/ipc/WindowRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <time.h>
#include <unordered_set>
#include <vector>

#include "platform/ipc/IpcFrame.h"
#include "platform/ipc/WindowHandle.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/UniqueFd.h"
#include "platform/sys/UserRuntimeFolder.h"

namespace {

// A sender writes its whole request right after connecting; a connection whose request has
// not come in full by then is dropped. Requests are read as their bytes arrive, so a silent
// connection holds up nothing meanwhile.
constexpr int kRequestReadMs = 3000;
// Connections of one peer process whose requests are still coming in; more from it are
// closed at once. Per peer, so that a program that holds connections open keeps no other
// program's messages out.
constexpr size_t kMaxIncomingPerPeer = 16;
// A listener whose connection queue stays full this long counts as gone.
constexpr int kConnectRetryMs = 5000;
constexpr int kConnectPauseMs = 20;
constexpr off_t kMaxInfoBytes = 256 * 1024;
constexpr char kInfoHeader[] = "qorweb-window 1\n";
constexpr char kSocketSuffix[] = ".sock";
constexpr char kInfoSuffix[] = ".info";
constexpr char kTempSuffix[] = ".info.tmp";
// Where the private messages of programs end (the range above is the system's).
constexpr UINT kFirstSystemPrivate = 0xC000;

int64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int RemainingMs(int64_t deadline)
{
    if (deadline < 0)
        return -1;
    return static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
}

bool EndsWith(const std::string& s, const char* suffix)
{
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Owns the id of a GLib source on the default main context.
class SourceId
{
public:
    SourceId() = default;
    explicit SourceId(guint id) : m_id(id) {}
    ~SourceId()
    {
        if (m_id != 0)
            g_source_remove(m_id);
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;

private:
    guint m_id = 0;
};

struct Registration
{
    uintptr_t id = 0;
    const void* key = nullptr;
    WindowRegistry::Endpoint endpoint;
    std::string className;
    std::string caption;
    std::string socketPath;
    std::string infoPath;
    UniqueFd listener;
    std::unique_ptr<SourceId> watch; // released before the listener closes
    ~Registration() { watch.reset(); }
};

// A connection to one of this program's windows whose request is still coming in.
struct Incoming
{
    uintptr_t id = 0;
    uintptr_t registrationId = 0;
    pid_t peer = 0;
    UniqueFd conn;
    int64_t deadline = 0;
    ipc::RequestHeader head{};
    size_t got = 0; // bytes received so far: the header's, then the data's
    std::vector<unsigned char> data;
    // Declared after conn, so released before it closes.
    std::unique_ptr<SourceId> readable;
    std::unique_ptr<SourceId> expiry;
};

struct State
{
    std::vector<std::unique_ptr<Registration>> registrations;
    std::vector<std::unique_ptr<Incoming>> incoming;
    uintptr_t nextId = 1;
    unsigned nextName = 1;
    // Handles of other programs' windows, one per endpoint, kept for the life of the
    // process so that a handle stays a valid pointer after its window has gone.
    std::map<std::string, std::unique_ptr<HWND__>> remoteHandles;
    std::unordered_set<const HWND__*> remoteSet;
    pid_t ownerPid = 0;
    bool exitHookSet = false;
};

// Never destroyed: windows may unregister while the program ends.
State& S()
{
    static State* state = new State;
    return *state;
}

Registration* ById(uintptr_t id)
{
    for (auto& r : S().registrations)
        if (r->id == id)
            return r.get();
    return nullptr;
}

Registration* ByKey(const void* key)
{
    for (auto& r : S().registrations)
        if (r->key == key)
            return r.get();
    return nullptr;
}

Registration* BySocket(const std::string& path)
{
    for (auto& r : S().registrations)
        if (r->socketPath == path)
            return r.get();
    return nullptr;
}

// Removes the files of this process's endpoints when it ends normally (not in a forked
// child, whose parent still owns them).
void RemoveFilesAtExit()
{
    if (getpid() != S().ownerPid)
        return;
    for (auto& r : S().registrations) {
        unlink(r->infoPath.c_str());
        unlink(r->socketPath.c_str());
    }
}

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// The process at the other end of the connected socket, when it runs as this user; its pid
// is 0 otherwise.
pid_t SameUserPeer(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.uid != geteuid())
        return 0;
    return cred.pid > 0 ? cred.pid : 0;
}

bool PeerIsSameUser(int fd)
{
    return SameUserPeer(fd) != 0;
}

UniqueFd NewSocket()
{
    return UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

// Moves exactly n bytes over a non-blocking socket, receiving when in is set, else sending.
// Whenever the socket is not ready, wait(POLLIN or POLLOUT) blocks; it returns false to give
// up. False also when the peer closes or the socket fails.
template <class Wait>
bool MoveAll(int fd, unsigned char* p, size_t n, bool in, Wait wait)
{
    while (n > 0) {
        ssize_t done = in ? recv(fd, p, n, 0) : send(fd, p, n, MSG_NOSIGNAL);
        if (done > 0) {
            p += done;
            n -= static_cast<size_t>(done);
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (!wait(static_cast<short>(in ? POLLIN : POLLOUT)))
            return false;
    }
    return true;
}

// A wait for MoveAll that gives up at the deadline.
auto UntilDeadline(int fd, int64_t deadline)
{
    return [fd, deadline](short events) {
        int wait = RemainingMs(deadline);
        if (wait == 0)
            return false;
        pollfd pfd{fd, events, 0};
        return poll(&pfd, 1, wait) >= 0 || errno == EINTR;
    };
}

// Writes all n bytes to a non-blocking socket before the deadline.
bool WriteUntil(int fd, const void* buffer, size_t n, int64_t deadline)
{
    // MoveAll only reads from the buffer when sending.
    auto* p = const_cast<unsigned char*>(static_cast<const unsigned char*>(buffer));
    return MoveAll(fd, p, n, false, UntilDeadline(fd, deadline));
}

// The messages another program may send or post to a window: those whose parameters are
// plain numbers or carried bytes here. Every other message (painting with a device context,
// sizing, mouse input, a window's own life: made, timed, destroyed) carries a pointer or acts
// on the window's own state, and would crash it or confuse it when it came from outside.
// Private messages (WM_USER and up) carry numbers only, by the contract of the registry.
bool SafeFromOutside(UINT message)
{
    return message == WM_COPYDATA || message == WM_CLOSE || message == WM_COMMAND || message == kWindowOpMessage ||
           (message >= WM_USER && message < kFirstSystemPrivate);
}

// Hands a complete request to its window and replies; the connection closes with in. Runs
// on the UI thread. The handler may unregister the window or end the program's windows,
// so nothing of the registration is used after the message is delivered.
void Deliver(Incoming& in)
{
    Registration* r = ById(in.registrationId);
    if (r == nullptr)
        return;
    // A copy: the handler may unregister the window while it runs.
    const WindowRegistry::Endpoint target = r->endpoint;
    const ipc::RequestHeader& head = in.head;
    bool posted = (head.flags & ipc::kFlagPosted) != 0;
    ipc::Reply reply{ipc::kReplyMagic, 0, 0};
    // WM_COMMAND's lParam names the sender's control, which means nothing in this process.
    const LPARAM lParam = head.message == WM_COMMAND ? 0 : static_cast<LPARAM>(head.lParam);
    try {
        if (!SafeFromOutside(head.message)) {
            Diagnostics::Printf("window endpoint: refused message %u from another program", head.message);
        } else if (posted) {
            // The bytes of WM_COPYDATA cannot outlive this call, so it is never queued.
            if (head.message != WM_COPYDATA)
                reply.delivered = target.post(head.message, static_cast<WPARAM>(head.wParam), lParam) ? 1 : 0;
        } else if (head.message == WM_COPYDATA) {
            // wParam, the sender's window handle, means nothing in this process.
            COPYDATASTRUCT cds{static_cast<uintptr_t>(head.dwData), head.cbData,
                               in.data.empty() ? nullptr : in.data.data()};
            reply.result = target.send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
            reply.delivered = 1;
        } else {
            reply.result = target.send(head.message, static_cast<WPARAM>(head.wParam), lParam);
            reply.delivered = 1;
        }
    } catch (...) {
        reply = ipc::Reply{ipc::kReplyMagic, 0, 0};
    }
    WriteUntil(in.conn.get(), &reply, sizeof reply, NowMs() + kRequestReadMs);
}

enum class Progress { Waiting, Complete, Broken };

// Reads what has arrived of in's request without waiting. Broken: the peer closed or
// failed, or the request is malformed.
Progress ReadArrived(Incoming& in)
{
    constexpr size_t kHeadBytes = sizeof in.head;
    for (;;) {
        unsigned char* p;
        size_t want;
        if (in.got < kHeadBytes) {
            p = reinterpret_cast<unsigned char*>(&in.head) + in.got;
            want = kHeadBytes - in.got;
        } else {
            size_t dataGot = in.got - kHeadBytes;
            if (dataGot == in.data.size())
                return Progress::Complete;
            p = in.data.data() + dataGot;
            want = in.data.size() - dataGot;
        }
        ssize_t n = recv(in.conn.get(), p, want, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Progress::Waiting;
        if (n <= 0)
            return Progress::Broken; // also a finder's liveness check: it connects and closes
        in.got += static_cast<size_t>(n);
        if (in.got == kHeadBytes) {
            const ipc::RequestHeader& head = in.head;
            if (head.magic != ipc::kRequestMagic || (head.flags & ~ipc::kFlagPosted) != 0 ||
                head.cbData > ipc::kMaxCopyData || (head.cbData != 0 && head.message != WM_COPYDATA))
                return Progress::Broken;
            try {
                in.data.resize(head.cbData);
            } catch (...) {
                return Progress::Broken;
            }
        }
    }
}

std::unique_ptr<Incoming> TakeIncoming(uintptr_t id)
{
    auto& list = S().incoming;
    auto it = std::find_if(list.begin(), list.end(), [id](const auto& in) { return in->id == id; });
    if (it == list.end())
        return nullptr;
    std::unique_ptr<Incoming> in = std::move(*it);
    list.erase(it);
    in->readable.reset();
    in->expiry.reset();
    return in;
}

// Reads on from the connection; a complete request is delivered, a broken one dropped.
void Advance(uintptr_t id)
{
    auto& list = S().incoming;
    auto it = std::find_if(list.begin(), list.end(), [id](const auto& in) { return in->id == id; });
    if (it == list.end())
        return;
    Progress progress = ReadArrived(**it);
    if (progress == Progress::Waiting)
        return;
    std::unique_ptr<Incoming> in = TakeIncoming(id);
    if (progress == Progress::Complete)
        Deliver(*in);
}

// Drops the connections whose requests are overdue; the time until the next one is due
// (-1: none waits).
int DropOverdue()
{
    int64_t now = NowMs();
    int64_t next = -1;
    std::vector<uintptr_t> overdue;
    for (const auto& in : S().incoming) {
        if (in->deadline <= now)
            overdue.push_back(in->id);
        else if (next < 0 || in->deadline < next)
            next = in->deadline;
    }
    for (uintptr_t id : overdue)
        TakeIncoming(id);
    return next < 0 ? -1 : static_cast<int>(next - now);
}

gboolean OnIncomingReady(gint, GIOCondition, gpointer data)
{
    Advance(reinterpret_cast<uintptr_t>(data));
    return G_SOURCE_CONTINUE; // an ended connection has removed its source already
}

gboolean OnIncomingOverdue(gpointer)
{
    DropOverdue();
    return G_SOURCE_CONTINUE; // the dropped connection has removed this source already
}

// Takes one connection from a registered window's listener; its request is read as it
// arrives. Runs on the UI thread, from the main loop or from a sender's wait.
void AcceptOne(uintptr_t registrationId)
{
    Registration* r = ById(registrationId);
    if (r == nullptr)
        return;
    UniqueFd conn(accept4(r->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn)
        return;
    pid_t peer = SameUserPeer(conn.get());
    if (peer == 0) {
        Diagnostics::Output("window endpoint: refused a program of another user");
        return;
    }
    State& s = S();
    if (std::count_if(s.incoming.begin(), s.incoming.end(), [peer](const auto& in) { return in->peer == peer; }) >=
        static_cast<std::ptrdiff_t>(kMaxIncomingPerPeer))
        return;
    auto in = std::make_unique<Incoming>();
    in->id = s.nextId++;
    in->peer = peer;
    in->registrationId = registrationId;
    in->deadline = NowMs() + kRequestReadMs;
    in->conn = std::move(conn);
    // Recursive, as the listener's: a request may come in while a handler runs a nested loop.
    GSource* source = g_unix_fd_source_new(in->conn.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(source, G_SOURCE_FUNC(OnIncomingReady), reinterpret_cast<gpointer>(in->id), nullptr);
    g_source_set_can_recurse(source, TRUE);
    in->readable = std::make_unique<SourceId>(g_source_attach(source, nullptr));
    g_source_unref(source);
    in->expiry = std::make_unique<SourceId>(g_timeout_add(kRequestReadMs + 1, OnIncomingOverdue, nullptr));
    uintptr_t id = in->id;
    s.incoming.push_back(std::move(in));
    Advance(id); // the request has often arrived with the connection
}

gboolean OnListenerReady(gint, GIOCondition, gpointer data)
{
    AcceptOne(reinterpret_cast<uintptr_t>(data));
    return G_SOURCE_CONTINUE;
}

// Waits until fd (ignored when negative) reports one of events, an error or a hang-up,
// serving connections to this program's own windows meanwhile. timeoutMs < 0: no limit.
// Returns fd's revents; 0 on time-out.
short WaitServing(int fd, short events, int timeoutMs)
{
    int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    std::vector<pollfd> fds;
    std::vector<std::pair<bool, uintptr_t>> sources; // (listener, id) of fds[1...]
    for (;;) {
        fds.assign(1, pollfd{fd, events, 0});
        sources.clear();
        for (auto& r : S().registrations) {
            fds.push_back(pollfd{r->listener.get(), POLLIN, 0});
            sources.emplace_back(true, r->id);
        }
        for (auto& in : S().incoming) {
            fds.push_back(pollfd{in->conn.get(), POLLIN, 0});
            sources.emplace_back(false, in->id);
        }
        int wait = RemainingMs(deadline);
        int overdue = DropOverdue();
        if (overdue >= 0 && (wait < 0 || overdue < wait))
            wait = overdue;
        int n = poll(fds.data(), fds.size(), wait);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return POLLERR;
        }
        if (n == 0) {
            if (deadline >= 0 && RemainingMs(deadline) == 0)
                return 0;
            continue;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            if (sources[i - 1].first)
                AcceptOne(sources[i - 1].second);
            else
                Advance(sources[i - 1].second);
        }
        if (fds[0].revents != 0)
            return fds[0].revents;
    }
}

// Sends all n bytes, serving this program's windows while the receiver is slow to read.
bool WriteServing(int fd, const void* buffer, size_t n)
{
    auto* p = const_cast<unsigned char*>(static_cast<const unsigned char*>(buffer));
    return MoveAll(fd, p, n, false, [fd](short events) { return (WaitServing(fd, events, -1) & POLLOUT) != 0; });
}

// Reads exactly n bytes, serving this program's windows while the receiver's handler runs,
// until the deadline (-1: none). False when the receiver closes or dies first, and when the
// deadline passes (then *late is set).
bool ReadServing(int fd, void* buffer, size_t n, int64_t deadline, bool* late)
{
    return MoveAll(fd, static_cast<unsigned char*>(buffer), n, true, [fd, deadline, late](short events) {
        short got = WaitServing(fd, events, RemainingMs(deadline));
        if (got == 0)
            *late = true;
        return got != 0 && got != POLLERR;
    });
}

// Connects to another program's endpoint, serving this program's windows while its queue
// is full. Invalid on failure.
UniqueFd ConnectServing(const std::string& path)
{
    sockaddr_un addr{};
    if (!FillAddress(path, addr))
        return UniqueFd();
    UniqueFd fd = NewSocket();
    if (!fd)
        return fd;
    int64_t deadline = NowMs() + kConnectRetryMs;
    for (;;) {
        if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || NowMs() >= deadline)
            return UniqueFd();
        WaitServing(-1, 0, kConnectPauseMs);
    }
}

enum class Probe { Live, Stale, Unusable };

// Whether a program still listens on the endpoint. Stale: its program has ended (refused,
// or the socket is gone). Unusable: not a socket of this user, or not answering as one.
Probe ProbeEndpoint(const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Probe::Stale : Probe::Unusable;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
        return Probe::Unusable;
    sockaddr_un addr{};
    UniqueFd fd = NewSocket();
    if (!FillAddress(path, addr) || !fd)
        return Probe::Unusable;
    int rc;
    do
        rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return PeerIsSameUser(fd.get()) ? Probe::Live : Probe::Unusable;
    if (errno == ECONNREFUSED || errno == ENOENT)
        return Probe::Stale;
    if (errno == EAGAIN)
        return Probe::Live; // busy: its queue is full
    return Probe::Unusable;
}

// The pid an endpoint's file name carries ("w<pid>-..."), 0 when there is none.
pid_t PidOfName(const std::string& name)
{
    if (name.size() < 2 || name[0] != 'w')
        return 0;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + 1, &end, 10);
    if (end == name.c_str() + 1 || *end != '-' || pid <= 0)
        return 0;
    return static_cast<pid_t>(pid);
}

bool ProcessIsGone(pid_t pid)
{
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

std::string MakeBaseName()
{
    std::random_device rd;
    char buf[64];
    std::snprintf(buf, sizeof buf, "w%ld-%u-%08x", static_cast<long>(getpid()), S().nextName++,
                  static_cast<unsigned>(rd()));
    return buf;
}

std::string EncodeInfo(const Registration& r)
{
    std::string out = kInfoHeader;
    out += "class " + std::to_string(r.className.size()) + "\n" + r.className + "\n";
    out += "caption " + std::to_string(r.caption.size()) + "\n" + r.caption + "\n";
    return out;
}

// Reads one "<key> <length>\n<bytes>\n" field at pos.
bool DecodeField(const std::string& text, size_t& pos, const char* key, std::string& value)
{
    std::string prefix = std::string(key) + " ";
    if (text.compare(pos, prefix.size(), prefix) != 0)
        return false;
    pos += prefix.size();
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos || eol == pos || eol - pos > 9)
        return false;
    size_t len = 0;
    for (size_t i = pos; i < eol; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        len = len * 10 + static_cast<size_t>(text[i] - '0');
    }
    pos = eol + 1;
    if (len > text.size() - pos || text.size() - pos - len < 1 || text[pos + len] != '\n')
        return false;
    value.assign(text, pos, len);
    pos += len + 1;
    return true;
}

// Reads an endpoint's class name and caption; false when the file is not a well-formed
// regular file of this user.
bool ReadInfo(const std::string& path, std::string& className, std::string& caption)
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return false;
    struct stat st{};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_size > kMaxInfoBytes)
        return false;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        ssize_t got = read(fd.get(), text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    size_t pos = sizeof kInfoHeader - 1;
    if (text.compare(0, pos, kInfoHeader) != 0)
        return false;
    return DecodeField(text, pos, "class", className) && DecodeField(text, pos, "caption", caption) &&
           pos == text.size();
}

// Writes the endpoint's class name and caption beside its socket, replacing the old ones
// in one step so that a finder reads either the old or the new.
bool WriteInfo(const Registration& r)
{
    std::string temp = r.infoPath.substr(0, r.infoPath.size() - (sizeof kInfoSuffix - 1)) + kTempSuffix;
    std::string text = EncodeInfo(r);
    unlink(temp.c_str());
    UniqueFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd.get(), text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            fd.close();
            unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(put);
    }
    if (!fd.close() || rename(temp.c_str(), r.infoPath.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

HWND RemoteHandle(const std::string& socketPath)
{
    auto& handle = S().remoteHandles[socketPath];
    if (!handle) {
        handle = std::make_unique<HWND__>();
        handle->endpoint = socketPath;
        S().remoteSet.insert(handle.get());
    }
    return handle.get();
}

// Sends one request to another program's window and reads the reply, waiting for it at
// most timeoutMs (-1: no limit). False when the handle is not one of another program's
// windows, or the window is gone, dies, refuses the message, is not of this user or does not
// answer in time (then *late is set).
bool Transfer(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, bool posted, ipc::Reply& reply,
              int timeoutMs = -1, bool* late = nullptr)
{
    bool lateHere = false;
    if (late == nullptr)
        late = &lateHere;
    *late = false;
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    if (hWnd == nullptr || S().remoteSet.count(hWnd) == 0)
        return false;
    ipc::RequestHeader head{ipc::kRequestMagic, posted ? ipc::kFlagPosted : 0, message, 0,
                            static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam), 0};
    const void* data = nullptr;
    if (message == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (posted || cds == nullptr || cds->cbData > ipc::kMaxCopyData ||
            (cds->cbData != 0 && cds->lpData == nullptr))
            return false;
        head.wParam = 0;
        head.lParam = 0;
        head.dwData = static_cast<uint64_t>(cds->dwData);
        head.cbData = cds->cbData;
        data = cds->lpData;
    }
    UniqueFd conn = ConnectServing(hWnd->endpoint);
    if (!conn)
        return false;
    if (!PeerIsSameUser(conn.get())) {
        Diagnostics::Output("window endpoint: not sent, another user's program listens there");
        return false;
    }
    if (!WriteServing(conn.get(), &head, sizeof head) ||
        (head.cbData != 0 && !WriteServing(conn.get(), data, head.cbData)))
        return false;
    if (!ReadServing(conn.get(), &reply, sizeof reply, deadline, late) || reply.magic != ipc::kReplyMagic)
        return false;
    return reply.delivered == 1;
}

} // namespace

std::string WindowRegistry::Folder()
{
    return UserRuntimeFolder::Path();
}

bool WindowRegistry::Register(const void* key, Endpoint endpoint, const std::string& className,
                              const std::string& caption)
{
    if (key == nullptr || !endpoint.send || !endpoint.post)
        return false;
    if (Registration* existing = ByKey(key)) {
        existing->endpoint = std::move(endpoint);
        existing->className = className;
        existing->caption = caption;
        return WriteInfo(*existing);
    }
    std::string folder = Folder();
    if (folder.empty())
        return false;

    auto r = std::make_unique<Registration>();
    r->id = S().nextId++;
    r->key = key;
    r->endpoint = std::move(endpoint);
    r->className = className;
    r->caption = caption;
    std::string base = folder + "/" + MakeBaseName();
    r->socketPath = base + kSocketSuffix;
    r->infoPath = base + kInfoSuffix;

    sockaddr_un addr{};
    if (!FillAddress(r->socketPath, addr))
        return false;
    r->listener = NewSocket();
    if (!r->listener)
        return false;
    if (bind(r->listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    // The info file comes last: a finder that sees it finds a listening socket.
    if (chmod(r->socketPath.c_str(), 0600) != 0 || listen(r->listener.get(), SOMAXCONN) != 0 ||
        !WriteInfo(*r)) {
        unlink(r->socketPath.c_str());
        return false;
    }
    // Recursive: a handler that runs a nested loop (a modal dialog) still takes messages.
    GSource* source = g_unix_fd_source_new(r->listener.get(), G_IO_IN);
    g_source_set_callback(source, G_SOURCE_FUNC(OnListenerReady), reinterpret_cast<gpointer>(r->id), nullptr);
    g_source_set_can_recurse(source, TRUE);
    g_source_set_name(source, "qor window endpoint");
    r->watch = std::make_unique<SourceId>(g_source_attach(source, nullptr));
    g_source_unref(source);

    State& s = S();
    if (!s.exitHookSet) {
        s.exitHookSet = true;
        std::atexit(RemoveFilesAtExit);
    }
    s.ownerPid = getpid();
    s.registrations.push_back(std::move(r));
    return true;
}

void WindowRegistry::UpdateCaption(const void* key, const std::string& caption)
{
    if (Registration* r = ByKey(key)) {
        r->caption = caption;
        WriteInfo(*r);
    }
}

void WindowRegistry::Unregister(const void* key)
{
    auto& list = S().registrations;
    auto it = std::find_if(list.begin(), list.end(), [key](const auto& r) { return r->key == key; });
    if (it == list.end())
        return;
    // Info first, so that no finder picks the endpoint while it goes.
    unlink((*it)->infoPath.c_str());
    unlink((*it)->socketPath.c_str());
    uintptr_t id = (*it)->id;
    list.erase(it);
    // Requests still coming in for it: their senders get 0.
    std::vector<uintptr_t> orphans;
    for (const auto& in : S().incoming)
        if (in->registrationId == id)
            orphans.push_back(in->id);
    for (uintptr_t orphan : orphans)
        TakeIncoming(orphan);
}

HWND WindowRegistry::Find(const char* className, const char* caption)
{
    auto matches = [&](const std::string& c, const std::string& t) {
        return (className == nullptr || c == className) && (caption == nullptr || t == caption);
    };
    for (auto& r : S().registrations)
        if (matches(r->className, r->caption))
            if (HWND h = r->endpoint.handle)
                return h;

    std::string folder = Folder();
    if (folder.empty())
        return nullptr;
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            names.emplace_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::set<std::string> listed(names.begin(), names.end());

    HWND found = nullptr;
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        if (EndsWith(name, kTempSuffix)) {
            if (ProcessIsGone(PidOfName(name)))
                unlink(path.c_str());
            continue;
        }
        if (EndsWith(name, kSocketSuffix)) {
            // A socket whose info never got written: its program died while registering.
            std::string base = name.substr(0, name.size() - (sizeof kSocketSuffix - 1));
            if (listed.count(base + kInfoSuffix) == 0 && BySocket(path) == nullptr &&
                ProcessIsGone(PidOfName(name)) && ProbeEndpoint(path) == Probe::Stale)
                unlink(path.c_str());
            continue;
        }
        if (!EndsWith(name, kInfoSuffix))
            continue;
        std::string socketPath =
            folder + "/" + name.substr(0, name.size() - (sizeof kInfoSuffix - 1)) + kSocketSuffix;
        if (BySocket(socketPath) != nullptr)
            continue; // this program's own window, matched above
        std::string cls, text;
        if (found != nullptr || !ReadInfo(path, cls, text) || !matches(cls, text)) {
            // Another window's endpoint: removed when its program has ended (killed, it
            // could not remove it itself).
            if (ProcessIsGone(PidOfName(name)) && ProbeEndpoint(socketPath) == Probe::Stale) {
                unlink(path.c_str());
                unlink(socketPath.c_str());
            }
            continue;
        }
        switch (ProbeEndpoint(socketPath)) {
        case Probe::Live:
            found = RemoteHandle(socketPath);
            break;
        case Probe::Stale:
            unlink(path.c_str());
            unlink(socketPath.c_str());
            break;
        case Probe::Unusable:
            break;
        }
    }
    return found;
}

LRESULT WindowRegistry::SendRemote(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ipc::Reply reply{};
    return Transfer(hWnd, message, wParam, lParam, false, reply) ? reply.result : 0;
}

bool WindowRegistry::SendRemoteWithin(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs,
                                      LRESULT& result, bool& late)
{
    ipc::Reply reply{};
    bool answered = Transfer(hWnd, message, wParam, lParam, false, reply, timeoutMs, &late);
    result = answered ? reply.result : 0;
    return answered;
}

BOOL WindowRegistry::PostRemote(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ipc::Reply reply{};
    return Transfer(hWnd, message, wParam, lParam, true, reply) ? TRUE : FALSE;
}
