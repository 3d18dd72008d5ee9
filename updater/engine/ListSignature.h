#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Detached signatures of file lists, so that the updater installs only what the publisher
// signed. The publisher signs a list's exact bytes together with a publication time with an
// Ed25519 secret key; the updater holds the matching public key (kPublicKeyName, shipped in
// the program folder) and accepts a list only when its signature verifies.
//
// Files, all text:
//   public key   one line: the 32-byte key as 64 lower-case hex digits
//   secret key   one line: the 64-byte key as hex; readable by its owner only
//   signature    the list's name + kSuffix; two lines "time=<seconds since 1970>" and
//                "signature=<128 hex digits>"
// The signature covers a fixed tag, the time (8 bytes, little-endian) and the list's bytes, so
// neither the time nor the list can be changed alone.
//
// Any thread. No call throws; failures say why in error (never a key's bytes).
class ListSignature
{
public:
    static constexpr const char* kSuffix = ".sig";
    static constexpr const char* kPublicKeyName = "publisher.pub";

    using PublicKey = std::array<unsigned char, 32>;

    // Writes a new key pair: the secret key file (mode 0600) and the public key file. Refuses
    // to replace an existing secret key file.
    static bool MakeKeyPair(const std::string& secretPath, const std::string& publicPath, std::string& error);

    // Signs the file at listPath with the secret key at secretPath and the time, and writes the
    // signature file at signaturePath. Refuses a secret key file that anyone but its owner may
    // read or write.
    static bool Sign(const std::string& listPath, const std::string& secretPath, int64_t time,
                     const std::string& signaturePath, std::string& error);

    // The content of the signature file for the list bytes list, signed with the secret key at
    // secretPath and time; nothing is written (the caller puts it beside the list).
    static bool MakeSignature(const std::vector<char>& list, const std::string& secretPath, int64_t time,
                              std::string& signature, std::string& error);

    // True when secretPath holds a secret key that Sign would use (checked before publishing,
    // so that a refused key leaves an earlier list as it was).
    static bool CheckSecretKey(const std::string& secretPath, std::string& error);

    // Reads a public key file. Refuses one that anyone but its owner (or root) may change,
    // since whoever can replace the key can sign updates.
    static bool LoadPublicKey(const std::string& path, PublicKey& key, std::string& error);

    // True when the signature file signs the list file's exact bytes with key; time then
    // holds the publication time it carries.
    static bool Verify(const std::string& listPath, const std::string& signaturePath, const PublicKey& key,
                       int64_t& time, std::string& error);
};
