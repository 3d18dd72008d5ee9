#include "platform/sys/Sha256.h"

#include <glib.h>

struct Sha256::State
{
    struct Free
    {
        void operator()(GChecksum* sum) const { g_checksum_free(sum); }
    };
    std::unique_ptr<GChecksum, Free> sum{g_checksum_new(G_CHECKSUM_SHA256)};
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size)
{
    // GLib takes a signed length: hand over very large pieces in parts.
    const auto* p = static_cast<const guchar*>(data);
    while (size > 0) {
        size_t n = size < (size_t(1) << 30) ? size : (size_t(1) << 30);
        g_checksum_update(m_state->sum.get(), p, static_cast<gssize>(n));
        p += n;
        size -= n;
    }
}

void Sha256::Reset()
{
    g_checksum_reset(m_state->sum.get());
}

std::string Sha256::HexDigest() const
{
    // A digest that has been read takes no more bytes: read it from a copy.
    std::unique_ptr<GChecksum, State::Free> copy(g_checksum_copy(m_state->sum.get()));
    return g_checksum_get_string(copy.get());
}
