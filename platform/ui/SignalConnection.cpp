/*
 * Ties one GObject signal handler to a movable owner: construction takes a reference and connects,
 * and Disconnect (also run by the destructor and by move assignment) disconnects and drops the
 * reference once.
 */
#include "platform/ui/SignalConnection.h"

#include <utility>

#include <glib-object.h>

SignalConnection::SignalConnection(GObject* instance, const char* signal, void (*handler)(), void* data)
    : m_instance(G_OBJECT(g_object_ref(instance))), m_id(g_signal_connect(instance, signal, handler, data))
{
}

SignalConnection::~SignalConnection()
{
    Disconnect();
}

SignalConnection::SignalConnection(SignalConnection&& other) noexcept
    : m_instance(std::exchange(other.m_instance, nullptr)), m_id(std::exchange(other.m_id, 0))
{
}

SignalConnection& SignalConnection::operator=(SignalConnection&& other) noexcept
{
    if (this != &other) {
        Disconnect();
        m_instance = std::exchange(other.m_instance, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void SignalConnection::Disconnect()
{
    if (!m_instance)
        return;
    // The handler may already be gone when the object dropped it itself; the held reference keeps
    // m_instance valid for this check.
    if (m_id && g_signal_handler_is_connected(m_instance, m_id))
        g_signal_handler_disconnect(m_instance, m_id);
    g_object_unref(m_instance);
    m_instance = nullptr;
    m_id = 0;
}
