/*
 * Signs and verifies lists with libsodium's Ed25519 detached signatures. Ready runs sodium_init
 * before any libsodium call. SignedMessage builds the exact bytes that both MakeSignature and
 * Verify feed to libsodium. Hex and FromHex carry keys and signatures as text. ReadSecretKey and
 * LoadPublicKey check file type and permissions before reading a key. Secret key bytes and their
 * text are wiped with sodium_memzero once used.
 */
#include "updater/engine/ListSignature.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <sodium.h>

#include "platform/sys/FileOps.h"

namespace {

// Every signed message starts with this tag, so changing it makes every existing signature fail to
// verify.
constexpr char kTag[] = "qor-list-signature-v1";

bool Ready()
{
    return sodium_init() >= 0; // safe to call again; only a broken library fails
}

// The bytes a signature covers.
std::vector<unsigned char> SignedMessage(int64_t time, const std::vector<char>& list)
{
    // sizeof kTag counts the terminating NUL, so the NUL is part of the signed bytes.
    std::vector<unsigned char> message(kTag, kTag + sizeof kTag); // the tag with its NUL
    // The time is written least significant byte first whatever the host's order. Example: 258
    // gives 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i)
        message.push_back(static_cast<unsigned char>(static_cast<uint64_t>(time) >> (8 * i)));
    message.insert(message.end(), list.begin(), list.end());
    return message;
}

std::string Hex(const unsigned char* bytes, size_t size)
{
    // The extra byte holds the NUL that sodium_bin2hex writes, and it is popped below.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

// Exactly size bytes from hex (surrounding blanks and line ends allowed).
bool FromHex(std::string text, unsigned char* bytes, size_t size)
{
    while (!text.empty() && std::strchr(" \t\r\n", text.back()))
        text.pop_back();
    size_t start = text.find_first_not_of(" \t\r\n");
    text = start == std::string::npos ? "" : text.substr(start);
    size_t length = 0;
    // The length is checked before decoding. A 32-byte key needs exactly 64 digits, so 63 or 65
    // digits are refused.
    return text.size() == size * 2 &&
           sodium_hex2bin(bytes, size, text.data(), text.size(), nullptr, &length, nullptr) == 0 && length == size;
}

// The short text of the file at path; "" and why when it cannot be read.
std::string ReadText(const std::string& path, FileResult& read)
{
    std::vector<char> bytes;
    read = FileOps::ReadAll(path, bytes);
    // Key and signature files are only a few hundred bytes, so anything of 4096 bytes or more is
    // refused before it is used.
    if (read && bytes.size() >= 4096)
        read = FileResult::Refused("too large for a key or a signature");
    return read ? std::string(bytes.begin(), bytes.end()) : std::string();
}

// The value of "name=" on its own line, "" when missing.
std::string Field(const std::string& text, const std::string& name)
{
    // Scans line by line, drops a trailing CR, and returns the first match. "name=" must match
    // including the '=', so a "timestamp=" line is not read as "time". Example:
    // "time=5\r\nsignature=ab" gives "5" for "time".
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, name.size() + 1, name + "=") == 0)
            return line.substr(name.size() + 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return "";
}

// Reads the secret key file into sk (wiped by the caller). Refuses one that others may read.
bool ReadSecretKey(const std::string& secretPath, unsigned char (&sk)[crypto_sign_SECRETKEYBYTES], std::string& error)
{
    struct stat st;
    const bool found = ::stat(secretPath.c_str(), &st) == 0;
    if (!found || !S_ISREG(st.st_mode)) {
        const FileResult why = found ? FileResult::Refused("not a regular file") : FileResult::FromErrno();
        error = "cannot read the secret key " + secretPath + ": " + why.Message();
        return false;
    }
    // Any group or other permission bit refuses the secret key, whether read, write or execute.
    if ((st.st_mode & 077) != 0) {
        error = "the secret key " + secretPath + " may be read or changed by others; make it private (chmod 600)";
        return false;
    }
    FileResult read;
    std::string text = ReadText(secretPath, read);
    const bool ok = read && FromHex(text, sk, sizeof sk);
    // The hex text of the key is wiped as well as the decoded bytes.
    sodium_memzero(text.data(), text.size());
    if (!read)
        error = "cannot read the secret key " + secretPath + ": " + read.Message();
    else if (!ok)
        error = secretPath + " is not a secret key";
    return ok;
}

} // namespace

bool ListSignature::CheckSecretKey(const std::string& secretPath, std::string& error)
{
    if (!Ready()) {
        error = "the signing library cannot start";
        return false;
    }
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    bool ok = ReadSecretKey(secretPath, sk, error);
    sodium_memzero(sk, sizeof sk);
    return ok;
}

bool ListSignature::MakeKeyPair(const std::string& secretPath, const std::string& publicPath, std::string& error)
{
    if (!Ready()) {
        error = "the signing library cannot start";
        return false;
    }
    // Checked before generating anything, so an existing secret key file is never replaced.
    if (FileOps::Exists(secretPath)) {
        error = secretPath + " exists already; a key pair is never replaced";
        return false;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    std::string secret = Hex(sk, sizeof sk) + "\n";
    sodium_memzero(sk, sizeof sk);
    FileResult written = FileOps::WriteReplacing(secretPath, secret.data(), secret.size(), true);
    sodium_memzero(secret.data(), secret.size());
    if (!written) {
        error = "cannot write " + secretPath + ": " + written.Message();
        return false;
    }
    std::string pub = Hex(pk, sizeof pk) + "\n";
    if (FileResult written = FileOps::WriteReplacing(publicPath, pub.data(), pub.size()); !written) {
        (void)FileOps::DeleteFile(secretPath);
        error = "cannot write " + publicPath + ": " + written.Message();
        return false;
    }
    return true;
}

bool ListSignature::MakeSignature(const std::vector<char>& list, const std::string& secretPath, int64_t time,
                                  std::string& signature, std::string& error)
{
    if (!Ready()) {
        error = "the signing library cannot start";
        return false;
    }
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    if (!ReadSecretKey(secretPath, sk, error)) {
        sodium_memzero(sk, sizeof sk);
        return false;
    }
    std::vector<unsigned char> message = SignedMessage(time, list);
    unsigned char bytes[crypto_sign_BYTES];
    crypto_sign_detached(bytes, nullptr, message.data(), message.size(), sk);
    sodium_memzero(sk, sizeof sk);
    // This layout is what Field parses in Verify, one "name=value" per line.
    signature = "time=" + std::to_string(time) + "\nsignature=" + Hex(bytes, sizeof bytes) + "\n";
    return true;
}

bool ListSignature::Sign(const std::string& listPath, const std::string& secretPath, int64_t time,
                         const std::string& signaturePath, std::string& error)
{
    std::vector<char> list;
    if (FileResult read = FileOps::ReadAll(listPath, list); !read) {
        error = "cannot read " + listPath + ": " + read.Message();
        return false;
    }
    std::string content;
    if (!MakeSignature(list, secretPath, time, content, error))
        return false;
    if (FileResult written = FileOps::WriteReplacing(signaturePath, content.data(), content.size()); !written) {
        error = "cannot write " + signaturePath + ": " + written.Message();
        return false;
    }
    return true;
}

bool ListSignature::LoadPublicKey(const std::string& path, PublicKey& key, std::string& error)
{
    struct stat st;
    const bool found = ::stat(path.c_str(), &st) == 0;
    if (!found || !S_ISREG(st.st_mode)) {
        const FileResult why = found ? FileResult::Refused("not a regular file") : FileResult::FromErrno();
        error = "cannot read the publisher's key " + path + ": " + why.Message();
        return false;
    }
    // The public key must be writable by neither group nor others, and owned by root or by the
    // effective user.
    if ((st.st_mode & 022) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid())) {
        error = "the publisher's key " + path + " may be changed by others; it is not used";
        return false;
    }
    FileResult read;
    std::string text = ReadText(path, read);
    if (!read) {
        error = "cannot read the publisher's key " + path + ": " + read.Message();
        return false;
    }
    if (!FromHex(text, key.data(), key.size())) {
        error = path + " is not a public key";
        return false;
    }
    return true;
}

bool ListSignature::Verify(const std::string& listPath, const std::string& signaturePath, const PublicKey& key,
                           int64_t& time, std::string& error)
{
    if (!Ready()) {
        error = "the signing library cannot start";
        return false;
    }
    FileResult read;
    std::string text = ReadText(signaturePath, read);
    if (!read) {
        error = "no signature for the list: " + read.Message();
        return false;
    }
    std::string timeText = Field(text, "time");
    unsigned char signature[crypto_sign_BYTES];
    char* end = nullptr;
    // end must reach the terminating NUL, so "12x" is refused. An empty value is refused without
    // parsing.
    long long value = timeText.empty() ? 0 : std::strtoll(timeText.c_str(), &end, 10);
    if (timeText.empty() || *end != '\0' || !FromHex(Field(text, "signature"), signature, sizeof signature)) {
        error = "the list's signature file is malformed";
        return false;
    }
    std::vector<char> list;
    if (FileResult read = FileOps::ReadAll(listPath, list); !read) {
        error = "cannot read the list: " + read.Message();
        return false;
    }
    // The time parsed from the file is bound into the message, so editing "time=" alone makes
    // verification fail.
    std::vector<unsigned char> message = SignedMessage(value, list);
    if (crypto_sign_verify_detached(signature, message.data(), message.size(), key.data()) != 0) {
        error = "the list's signature does not verify";
        return false;
    }
    // time is written only on success and keeps its value otherwise.
    time = value;
    return true;
}
