#pragma once
#include <cstddef>
#include <cstdint>

// The zip format's traditional password encryption (a byte-wise stream cipher keyed by the
// password). The packs are written and read with it here, on raw entry data, because the
// minizip build we link cannot do it: its writer derives wrong keys on 64-bit systems (it reads
// zlib's 32-bit CRC table as 64-bit words) and its reader was built without decryption.
//
// One object per entry and direction: construct it from the password, then pass the entry's
// bytes through Encrypt or Decrypt in order, the 12-byte encryption header first. Any thread;
// an object is not shared between threads.
class CZipCipher
{
public:
    // Size of the encryption header that starts every encrypted entry's data.
    static constexpr size_t kHeaderSize = 12;

    // password: the password bytes (no terminator needed; length may be 0).
    CZipCipher(const char* password, size_t length);

    void Encrypt(unsigned char* data, size_t size);
    void Decrypt(unsigned char* data, size_t size);

private:
    void UpdateKeys(unsigned char plain);
    unsigned char KeyStreamByte() const;

    uint32_t m_key[3];
};
