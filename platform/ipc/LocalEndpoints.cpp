#include "platform/ipc/LocalEndpoints.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ipc/EndpointInfo.h"
#include "platform/ipc/IncomingRequest.h"
#include "platform/ipc/SocketIo.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/ThreadChecker.h"
#include "platform/sys/UniqueFd.h"

namespace {

// A sender writes its whole request right after connecting; a connection whose request has
// not come in full by then is dropped. Requests are read as their bytes arrive, so a silent
// connection holds up nothing meanwhile.
constexpr int kRequestReadMs = 3000;
// Connections of one peer process whose requests are still coming in; more from it are
// closed at once. Per peer, so that a program that holds connections open keeps no other
// program's messages out.
constexpr size_t kMaxIncomingPerPeer = 16;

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
    IncomingRequest request;
    // Declared after conn, so released before it closes.
    std::unique_ptr<SourceId> readable;
    std::unique_ptr<SourceId> expiry;
};

struct State
{
    std::vector<std::unique_ptr<Registration>> registrations;
    std::vector<std::unique_ptr<Incoming>> incoming;
    uintptr_t nextId = 1;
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

// Hands a complete request to its window and replies; the connection closes with in. The
// handler may unregister the window or end the program's windows, so nothing of the
// registration is used after the message is delivered.
void Deliver(Incoming& in)
{
    Registration* r = ById(in.registrationId);
    if (r == nullptr)
        return;
    // A copy: the handler may unregister the window while it runs.
    const WindowRegistry::Endpoint target = r->endpoint;
    ipc::Reply reply = in.request.Deliver(target);
    SocketIo::WriteUntil(in.conn.get(), &reply, sizeof reply, SocketIo::NowMs() + kRequestReadMs);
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
    IncomingRequest::Progress progress = (*it)->request.ReadFrom((*it)->conn.get());
    if (progress == IncomingRequest::Progress::Waiting)
        return;
    std::unique_ptr<Incoming> in = TakeIncoming(id);
    if (progress == IncomingRequest::Progress::Complete)
        Deliver(*in);
}

// Drops the connections whose requests are overdue; the time until the next one is due
// (-1: none waits).
int DropOverdue()
{
    int64_t now = SocketIo::NowMs();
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
    // Fails when the main loop runs on another thread than the one that registered.
    QOR_CHECK_THREAD_IS(LocalEndpoints::OnUiThread());
    Advance(reinterpret_cast<uintptr_t>(data));
    return G_SOURCE_CONTINUE; // an ended connection has removed its source already
}

gboolean OnIncomingOverdue(gpointer)
{
    DropOverdue();
    return G_SOURCE_CONTINUE; // the dropped connection has removed this source already
}

// Takes one connection from a registered window's listener; its request is read as it
// arrives. From the main loop or from a sender's wait.
void AcceptOne(uintptr_t registrationId)
{
    Registration* r = ById(registrationId);
    if (r == nullptr)
        return;
    UniqueFd conn(accept4(r->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn)
        return;
    pid_t peer = SocketIo::SameUserPeer(conn.get());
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
    in->deadline = SocketIo::NowMs() + kRequestReadMs;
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
    QOR_CHECK_THREAD_IS(LocalEndpoints::OnUiThread());
    AcceptOne(reinterpret_cast<uintptr_t>(data));
    return G_SOURCE_CONTINUE;
}

} // namespace

bool LocalEndpoints::Add(const void* key, WindowRegistry::Endpoint endpoint, const std::string& className,
                         const std::string& caption)
{
    if (Registration* existing = ByKey(key)) {
        existing->endpoint = std::move(endpoint);
        existing->className = className;
        existing->caption = caption;
        return EndpointInfo::Write(existing->infoPath, existing->className, existing->caption);
    }
    std::string folder = WindowRegistry::Folder();
    if (folder.empty())
        return false;

    auto r = std::make_unique<Registration>();
    r->id = S().nextId++;
    r->key = key;
    r->endpoint = std::move(endpoint);
    r->className = className;
    r->caption = caption;
    std::string base = EndpointInfo::NewBase(folder);
    r->socketPath = base + EndpointInfo::kSocketSuffix;
    r->infoPath = base + EndpointInfo::kInfoSuffix;

    sockaddr_un addr{};
    if (!SocketIo::FillAddress(r->socketPath, addr))
        return false;
    r->listener = SocketIo::NewSocket();
    if (!r->listener)
        return false;
    if (bind(r->listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    // The info file comes last: a finder that sees it finds a listening socket.
    if (chmod(r->socketPath.c_str(), 0600) != 0 || listen(r->listener.get(), SOMAXCONN) != 0 ||
        !EndpointInfo::Write(r->infoPath, r->className, r->caption)) {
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

void LocalEndpoints::Remove(const void* key)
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

void LocalEndpoints::SetCaption(const void* key, const std::string& caption)
{
    if (Registration* r = ByKey(key)) {
        r->caption = caption;
        EndpointInfo::Write(r->infoPath, r->className, r->caption);
    }
}

HWND LocalEndpoints::Find(const Matches& matches)
{
    for (auto& r : S().registrations)
        if (matches(r->className, r->caption))
            if (HWND h = r->endpoint.handle)
                return h;
    return nullptr;
}

bool LocalEndpoints::Owns(const std::string& socketPath)
{
    for (auto& r : S().registrations)
        if (r->socketPath == socketPath)
            return true;
    return false;
}

short LocalEndpoints::WaitServing(int fd, short events, int timeoutMs)
{
    int64_t deadline = timeoutMs < 0 ? -1 : SocketIo::NowMs() + timeoutMs;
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
        int wait = SocketIo::RemainingMs(deadline);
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
            if (deadline >= 0 && SocketIo::RemainingMs(deadline) == 0)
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

bool LocalEndpoints::OnUiThread()
{
    static ThreadChecker uiThread;
    return uiThread.OnBoundThread();
}
