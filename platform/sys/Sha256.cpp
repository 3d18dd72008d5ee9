#include "platform/sys/Sha256.h"

#include <new>

#include <openssl/evp.h>

// OpenSSL's digest uses the processor's SHA instructions where it has them: several times
// faster than a portable one, which matters while a download hashes every byte it receives.
struct Sha256::State
{
    struct Free
    {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    if (!m_state->ctx)
        throw std::bad_alloc();
    Reset();
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size)
{
    EVP_DigestUpdate(m_state->ctx.get(), data, size);
}

void Sha256::Reset()
{
    EVP_DigestInit_ex(m_state->ctx.get(), EVP_sha256(), nullptr);
}

std::string Sha256::HexDigest() const
{
    // A finished digest takes no more bytes: finish a copy.
    std::unique_ptr<EVP_MD_CTX, State::Free> copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), m_state->ctx.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
        return "";
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}
