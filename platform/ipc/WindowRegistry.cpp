/*
 * Entry points of the registry: each checks it runs on the UI thread, then hands off to
 * LocalEndpoints for this program's windows, EndpointDiscovery for other programs' windows, and
 * RemoteCall for sending. The three send forms share one transfer and differ only in the posted
 * flag, the time limit and how failure is reported.
 */
#include "platform/ipc/WindowRegistry.h"

#include "platform/ipc/EndpointDiscovery.h"
#include "platform/ipc/LocalEndpoints.h"
#include "platform/ipc/RemoteCall.h"
#include "platform/sys/ThreadChecker.h"
#include "platform/sys/UserRuntimeFolder.h"

std::string WindowRegistry::Folder()
{
    return UserRuntimeFolder::Path();
}

bool WindowRegistry::Register(const void* key, Endpoint endpoint, const std::string& className,
                              const std::string& caption)
{
    QOR_CHECK_THREAD_IS(LocalEndpoints::OnUiThread());
    // LocalEndpoints expects an endpoint with both callbacks set.
    if (key == nullptr || !endpoint.send || !endpoint.post)
        return false;
    return LocalEndpoints::Add(key, std::move(endpoint), className, caption);
}

void WindowRegistry::UpdateCaption(const void* key, const std::string& caption)
{
    QOR_CHECK_THREAD_IS(LocalEndpoints::OnUiThread());
    LocalEndpoints::SetCaption(key, caption);
}

void WindowRegistry::Unregister(const void* key)
{
    QOR_CHECK_THREAD_IS(LocalEndpoints::OnUiThread());
    LocalEndpoints::Remove(key);
}

HWND WindowRegistry::Find(const char* className, const char* caption)
{
    QOR_CHECK_THREAD_IS(LocalEndpoints::OnUiThread());
    auto matches = [&](const std::string& c, const std::string& t) {
        // A null argument matches any name; for example, Find(nullptr, "Editor") matches every
        // window whose caption is exactly Editor, whatever its class.
        return (className == nullptr || c == className) && (caption == nullptr || t == caption);
    };
    // This program's windows are searched first, so a local match wins over another program's.
    if (HWND own = LocalEndpoints::Find(matches))
        return own;
    std::string folder = Folder();
    // Without a usable folder, no other program's endpoint can be looked up.
    if (folder.empty())
        return nullptr;
    return EndpointDiscovery::Find(folder, matches);
}

LRESULT WindowRegistry::SendRemote(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    QOR_CHECK_THREAD_IS(LocalEndpoints::OnUiThread());
    ipc::Reply reply{};
    // A failed transfer gives 0, the same as a handler that returns 0; SendRemoteWithin tells the
    // two apart.
    return RemoteCall::Transfer(hWnd, message, wParam, lParam, false, reply) ? reply.result : 0;
}

bool WindowRegistry::SendRemoteWithin(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs,
                                      LRESULT& result, bool& late)
{
    QOR_CHECK_THREAD_IS(LocalEndpoints::OnUiThread());
    ipc::Reply reply{};
    // late is set by Transfer only when the deadline passed.
    bool answered = RemoteCall::Transfer(hWnd, message, wParam, lParam, false, reply, timeoutMs, &late);
    result = answered ? reply.result : 0;
    return answered;
}

BOOL WindowRegistry::PostRemote(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    QOR_CHECK_THREAD_IS(LocalEndpoints::OnUiThread());
    ipc::Reply reply{};
    // Transfer still reads the receiver's reply, with no time limit; reply.result is ignored here.
    return RemoteCall::Transfer(hWnd, message, wParam, lParam, true, reply) ? TRUE : FALSE;
}
