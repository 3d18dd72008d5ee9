#pragma once
#include <cstddef>
#include <memory>
#include <string>

// A SHA-256 digest of bytes given piece by piece, as they arrive. Used on one thread at a
// time; nothing throws but bad_alloc.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds the next bytes.
    void Update(const void* data, size_t size);
    // Forgets every byte given: the digest of nothing.
    void Reset();
    // Lower-case hex digest of the bytes given so far; more may be added afterwards.
    std::string HexDigest() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
