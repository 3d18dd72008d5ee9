/*
 * Keeps the cipher's three 32-bit keys: the constructor feeds each password byte into them, and
 * each data byte is XORed with a keystream byte taken from the third key, after which the plain
 * byte advances all three.
 */
#include "updater/transport/CZipCipher.h"

#include <zlib.h>

namespace {

// One step of the CRC-32 used by the cipher: zlib's table, without the pre/post inversion.
uint32_t CrcStep(uint32_t crc, unsigned char byte)
{
    // The table pointer is fetched once; a function-local static is initialised thread-safely.
    static const z_crc_t* const table = get_crc_table();
    return static_cast<uint32_t>(table[(crc ^ byte) & 0xffu]) ^ (crc >> 8);
}

} // namespace

CZipCipher::CZipCipher(const char* password, size_t length)
    : m_key{0x12345678u, 0x23456789u, 0x34567890u}
{
    // A length of 0 leaves the starting keys as they are.
    for (size_t i = 0; i < length; ++i)
        UpdateKeys(static_cast<unsigned char>(password[i]));
}

void CZipCipher::UpdateKeys(unsigned char plain)
{
    m_key[0] = CrcStep(m_key[0], plain);
    m_key[1] = (m_key[1] + (m_key[0] & 0xffu)) * 134775813u + 1u;
    m_key[2] = CrcStep(m_key[2], static_cast<unsigned char>(m_key[1] >> 24));
}

unsigned char CZipCipher::KeyStreamByte() const
{
    // Masking to 16 bits keeps the product in 32 bits: 65535 * 65534 is below 2^32.
    uint32_t t = (m_key[2] | 2u) & 0xffffu;
    return static_cast<unsigned char>((t * (t ^ 1u)) >> 8);
}

void CZipCipher::Encrypt(unsigned char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        unsigned char plain = data[i];
        data[i] = plain ^ KeyStreamByte();
        // Keys advance on the plain byte, which is why it is saved before data[i] is overwritten.
        UpdateKeys(plain);
    }
}

void CZipCipher::Decrypt(unsigned char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        data[i] ^= KeyStreamByte();
        // The byte is decrypted first, so the keys advance on the same plain bytes as in Encrypt.
        UpdateKeys(data[i]);
    }
}
