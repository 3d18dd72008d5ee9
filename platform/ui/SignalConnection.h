#pragma once
// Internal to platform/ui: one signal handler connected on a toolkit object, disconnected
// when the connection goes. The connection holds a reference to the object, so that the
// handler can be told apart from one the object dropped itself (a destroyed widget drops
// all of its handlers). UI thread only.
typedef struct _GObject GObject;

class SignalConnection
{
public:
    SignalConnection() = default;
    // Connects handler (a GCallback) to signal of instance with data as its last argument.
    SignalConnection(GObject* instance, const char* signal, void (*handler)(), void* data);
    ~SignalConnection();
    SignalConnection(SignalConnection&& other) noexcept;
    SignalConnection& operator=(SignalConnection&& other) noexcept;
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;

    // Disconnects now (when still connected) and drops the reference.
    void Disconnect();

private:
    GObject* m_instance = nullptr;
    unsigned long m_id = 0;
};
