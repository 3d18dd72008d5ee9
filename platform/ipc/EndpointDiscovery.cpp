#include "platform/ipc/EndpointDiscovery.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "platform/ipc/EndpointInfo.h"
#include "platform/ipc/SocketIo.h"
#include "platform/ipc/WindowHandle.h"
#include "platform/sys/UniqueFd.h"

namespace {

struct RemoteHandles
{
    std::map<std::string, std::unique_ptr<HWND__>> bySocket;
    std::unordered_set<const HWND__*> all;
};

// Never destroyed: handles stay valid while the program ends.
RemoteHandles& Handles()
{
    static RemoteHandles* handles = new RemoteHandles;
    return *handles;
}

HWND RemoteHandle(const std::string& socketPath)
{
    auto& handle = Handles().bySocket[socketPath];
    if (!handle) {
        handle = std::make_unique<HWND__>();
        handle->endpoint = socketPath;
        Handles().all.insert(handle.get());
    }
    return handle.get();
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
    UniqueFd fd = SocketIo::NewSocket();
    if (!SocketIo::FillAddress(path, addr) || !fd)
        return Probe::Unusable;
    int rc;
    do
        rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return SocketIo::PeerIsSameUser(fd.get()) ? Probe::Live : Probe::Unusable;
    if (errno == ECONNREFUSED || errno == ENOENT)
        return Probe::Stale;
    if (errno == EAGAIN)
        return Probe::Live; // busy: its queue is full
    return Probe::Unusable;
}

bool ProcessIsGone(pid_t pid)
{
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// name without suffix, which it ends with.
std::string Base(const std::string& name, const char* suffix)
{
    return name.substr(0, name.size() - std::char_traits<char>::length(suffix));
}

} // namespace

HWND EndpointDiscovery::Find(const std::string& folder, const LocalEndpoints::Matches& matches)
{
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
        if (name.ends_with(EndpointInfo::kTempSuffix)) {
            if (ProcessIsGone(EndpointInfo::PidOfName(name)))
                unlink(path.c_str());
            continue;
        }
        if (name.ends_with(EndpointInfo::kSocketSuffix)) {
            // A socket whose info never got written: its program died while registering.
            std::string base = Base(name, EndpointInfo::kSocketSuffix);
            if (listed.count(base + EndpointInfo::kInfoSuffix) == 0 && !LocalEndpoints::Owns(path) &&
                ProcessIsGone(EndpointInfo::PidOfName(name)) && ProbeEndpoint(path) == Probe::Stale)
                unlink(path.c_str());
            continue;
        }
        if (!name.ends_with(EndpointInfo::kInfoSuffix))
            continue;
        std::string socketPath = folder + "/" + Base(name, EndpointInfo::kInfoSuffix) + EndpointInfo::kSocketSuffix;
        if (LocalEndpoints::Owns(socketPath))
            continue; // this program's own window, matched before
        std::string cls, text;
        if (found != nullptr || !EndpointInfo::Read(path, cls, text) || !matches(cls, text)) {
            // Another window's endpoint: removed when its program has ended (killed, it
            // could not remove it itself).
            if (ProcessIsGone(EndpointInfo::PidOfName(name)) && ProbeEndpoint(socketPath) == Probe::Stale) {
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

bool EndpointDiscovery::IsRemote(HWND hWnd)
{
    return hWnd != nullptr && Handles().all.count(hWnd) != 0;
}
