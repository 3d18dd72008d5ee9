#include "updater/transport/CPackRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "platform/sys/AsciiCase.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "updater/transport/CZipCipher.h"

namespace {

constexpr size_t kFieldSize = CPackRecord::kFieldSize;
constexpr size_t kChunkSize = 8192;       // read and write chunk for entry data
constexpr uInt kMaxZlibPiece = 1u << 30;  // largest piece handed to zlib at once

// Keeps the reader's current entry open for the scope, closing it on every way out.
class CUnzEntryScope
{
public:
    explicit CUnzEntryScope(unzFile handle) : m_h(handle) {}
    ~CUnzEntryScope() { unzCloseCurrentFile(m_h); }
    CUnzEntryScope(const CUnzEntryScope&) = delete;
    CUnzEntryScope& operator=(const CUnzEntryScope&) = delete;

private:
    unzFile m_h;
};

// Owns the minizip writer of a rebuilt archive.
class CZipWriter
{
public:
    explicit CZipWriter(zipFile handle) : m_h(handle) {}
    ~CZipWriter() { Close(); }
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;

    zipFile get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }
    // Writes the central directory and closes the file; true when that succeeded.
    bool Close()
    {
        if (!m_h)
            return true;
        int rc = zipClose(m_h, nullptr);
        m_h = nullptr;
        return rc == ZIP_OK;
    }

private:
    zipFile m_h;
};

// Removes a file when the scope ends, unless released: the partial archive of a failed rebuild.
class CFileRemover
{
public:
    explicit CFileRemover(std::string path) : m_path(std::move(path)) {}
    ~CFileRemover()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    CFileRemover(const CFileRemover&) = delete;
    CFileRemover& operator=(const CFileRemover&) = delete;
    void Release() { m_path.clear(); }

private:
    std::string m_path;
};

// A zlib stream for raw deflate (level 9, as every entry is written) or raw inflate.
class CZStream
{
public:
    enum Kind { kDeflate, kInflate };
    explicit CZStream(Kind kind) : m_kind(kind)
    {
        std::memset(&m_s, 0, sizeof(m_s));
        int rc = kind == kDeflate ? deflateInit2(&m_s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
                                  : inflateInit2(&m_s, -MAX_WBITS);
        m_bReady = rc == Z_OK;
    }
    ~CZStream()
    {
        if (!m_bReady)
            return;
        if (m_kind == kDeflate)
            deflateEnd(&m_s);
        else
            inflateEnd(&m_s);
    }
    CZStream(const CZStream&) = delete;
    CZStream& operator=(const CZStream&) = delete;

    bool Ready() const { return m_bReady; }
    z_stream* operator->() { return &m_s; }
    z_stream* get() { return &m_s; }

private:
    Kind m_kind;
    z_stream m_s;
    bool m_bReady = false;
};

// Copies text into a zero-terminated field; false when it does not fit.
bool CopyField(char (&field)[kFieldSize], const char* text)
{
    size_t n = std::strlen(text);
    if (n >= kFieldSize)
        return false;
    std::memcpy(field, text, n + 1);
    return true;
}

// True when the file at path is a zip archive without entries: an end record alone, with
// its comment (minizip does not open such an archive).
bool IsEmptyArchive(const char* path)
{
    constexpr size_t kEndRecord = 22;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char bytes[kEndRecord + 65535];
    ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    if (n < static_cast<ssize_t>(kEndRecord) || std::memcmp(bytes, "PK\x05\x06", 4) != 0)
        return false;
    auto u16 = [&](size_t at) { return static_cast<size_t>(bytes[at] | bytes[at + 1] << 8); };
    bool noEntries = u16(8) == 0 && u16(10) == 0;
    return noEntries && static_cast<size_t>(n) == kEndRecord + u16(20);
}

// The time stamp of every rebuilt entry: the pack file's last-write time in local time.
// All fields zero when the pack does not exist.
zip_fileinfo PackTimeStamp(const char* packPath)
{
    zip_fileinfo fi;
    std::memset(&fi, 0, sizeof(fi));
    struct stat st;
    struct tm t;
    if (::stat(packPath, &st) != 0 || !localtime_r(&st.st_mtime, &t))
        return fi;
    // The MS-DOS format covers 1980 to 2107 in two-second steps.
    int year = t.tm_year + 1900;
    if (year < 1980) {
        year = 1980;
        t.tm_mon = 0;
        t.tm_mday = 1;
        t.tm_hour = t.tm_min = t.tm_sec = 0;
    } else if (year > 2107) {
        year = 2107;
        t.tm_mon = 11;
        t.tm_mday = 31;
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_sec = 58;
    }
    if (t.tm_sec > 59)  // leap second
        t.tm_sec = 59;
    fi.tmz_date.tm_year = static_cast<uInt>(year);
    fi.tmz_date.tm_mon = static_cast<uInt>(t.tm_mon);
    fi.tmz_date.tm_mday = static_cast<uInt>(t.tm_mday);
    fi.tmz_date.tm_hour = static_cast<uInt>(t.tm_hour);
    fi.tmz_date.tm_min = static_cast<uInt>(t.tm_min);
    fi.tmz_date.tm_sec = static_cast<uInt>(t.tm_sec);
    uLong date = (static_cast<uLong>(year - 1980) << 9) | (static_cast<uLong>(t.tm_mon + 1) << 5) |
                 static_cast<uLong>(t.tm_mday);
    uLong time = (static_cast<uLong>(t.tm_hour) << 11) | (static_cast<uLong>(t.tm_min) << 5) |
                 static_cast<uLong>(t.tm_sec / 2);
    fi.dosDate = (date << 16) | time;
    return fi;
}

// Filler for the encryption header, which must not repeat between entries.
unsigned char RandomByte()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<unsigned char>(generator() >> 24);
}

uLong Crc32Of(const unsigned char* data, size_t size)
{
    return crc32_z(0L, data, size);
}

} // namespace

bool CPackRecord::Open(const char* path, const char* password)
{
    QOR_CHECK_THREAD(m_thread);
    // The rebuilt archive's path (pack path + "zip") must fit the field as well.
    if (std::strlen(path) + 3 >= kFieldSize || !CopyField(m_szPackPath, path))
        return false;
    if (!CopyField(m_szPassword, password ? password : ""))
        return false;

    unzFile handle = unzOpen(path);
    if (!handle) {
        // Only a pack that does not exist, or a zip archive without entries, is empty. Any
        // other file that cannot be read as an archive is damaged: rebuilding it from the new
        // entries alone would lose whatever it holds.
        struct stat st;
        if (::stat(path, &st) != 0)
            return errno == ENOENT;
        return IsEmptyArchive(path);
    }
    m_reader.Reset(handle);
    return WalkEntries();
}

bool CPackRecord::WalkEntries()
{
    unzFile r = m_reader.get();
    if (unzGoToFirstFile(r) != UNZ_OK)
        return false;
    for (;;) {
        unz_file_info info;
        char name[kFieldSize];
        if (unzGetCurrentFileInfo(r, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (info.size_filename >= kFieldSize)
            return false;
        int rc = unzGoToNextFile(r);
        if (rc == UNZ_END_OF_LIST_OF_FILE)
            return true;
        if (rc != UNZ_OK)
            return false;
    }
}

void CPackRecord::Add(const char* filename, const void* data, uint32_t size)
{
    QOR_CHECK_THREAD(m_thread);
    try {
        tagNewEntry entry;
        if (!CopyField(entry.szName, filename)) {
            m_bFailed = true;
            return;
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        entry.data.assign(bytes, bytes + size);
        m_vecNew.push_back(std::move(entry));
    } catch (...) {
        m_bFailed = true;
    }
}

// Reads one old entry whole, from its raw (compressed, maybe encrypted) data: the minizip
// build we link cannot decrypt, so decryption and inflation happen here. out receives exactly
// the entry's uncompressed bytes; the caller checks their CRC-32.
bool CPackRecord::ReadOldEntry(const unz_file_info& info, std::vector<unsigned char>& out)
{
    const bool encrypted = (info.flag & 1u) != 0;
    if ((info.flag & 0x40u) != 0)  // strong encryption: not ours
        return false;
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        return false;
    if (encrypted && !HasPassword())
        return false;
    // Deflate expands at most about 1032:1; a larger claimed size is a damaged header, and
    // must not turn into a huge allocation.
    if (info.uncompressed_size > info.compressed_size * 1100u + 1024u)
        return false;

    unzFile r = m_reader.get();
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(r, &method, &level, 1) != UNZ_OK)
        return false;
    CUnzEntryScope entryScope(r);

    out.assign(info.uncompressed_size, 0);
    size_t produced = 0;
    bool ended = false;  // the deflate stream reached its end

    CZStream inflater(CZStream::kInflate);
    if (info.compression_method == Z_DEFLATED && !inflater.Ready())
        return false;

    std::unique_ptr<CZipCipher> cipher;
    unsigned char header[CZipCipher::kHeaderSize];
    size_t headerHave = 0;
    if (encrypted)
        cipher = std::make_unique<CZipCipher>(m_szPassword, std::strlen(m_szPassword));

    unsigned char chunk[kChunkSize];
    unsigned char scratch = 0;
    for (;;) {
        int n = unzReadCurrentFile(r, chunk, sizeof(chunk));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        unsigned char* p = chunk;
        size_t left = static_cast<size_t>(n);
        if (encrypted) {
            cipher->Decrypt(p, left);
            if (headerHave < CZipCipher::kHeaderSize) {
                size_t take = std::min(left, CZipCipher::kHeaderSize - headerHave);
                std::memcpy(header + headerHave, p, take);
                headerHave += take;
                p += take;
                left -= take;
                if (headerHave == CZipCipher::kHeaderSize) {
                    // The header's last byte checks the password: the CRC's high byte, or,
                    // when sizes follow the data, the high byte of the DOS time.
                    unsigned char check = (info.flag & 8u) ? static_cast<unsigned char>(info.dosDate >> 8)
                                                           : static_cast<unsigned char>(info.crc >> 24);
                    if (header[CZipCipher::kHeaderSize - 1] != check)
                        return false;
                }
            }
        }
        if (left == 0)
            continue;
        if (info.compression_method == 0) {
            if (left > out.size() - produced)
                return false;
            std::memcpy(out.data() + produced, p, left);
            produced += left;
            continue;
        }
        if (ended)
            return false;  // data after the end of the stream
        inflater->next_in = p;
        inflater->avail_in = static_cast<uInt>(left);
        while (inflater->avail_in > 0 && !ended) {
            // With the declared size reached, one spare byte of room shows whether the
            // stream would give more.
            const size_t room = out.size() - produced;
            const bool spare = room == 0;
            const uInt avail = spare ? 1u : static_cast<uInt>(std::min<size_t>(room, kMaxZlibPiece));
            inflater->next_out = spare ? &scratch : out.data() + produced;
            inflater->avail_out = avail;
            int rc = inflate(inflater.get(), Z_NO_FLUSH);
            if (spare && inflater->avail_out == 0)
                return false;  // more data than declared
            if (!spare)
                produced += avail - inflater->avail_out;
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc != Z_OK)
                return false;  // damaged data or a wrong password
        }
    }
    if (encrypted && headerHave < CZipCipher::kHeaderSize)
        return false;
    if (info.compression_method == Z_DEFLATED && !ended)
        return false;
    return produced == out.size();
}

// Writes one entry: level-9 raw deflate, then, with a password, the traditional encryption
// with the CRC-32 as the header's check value. minizip takes the data raw and writes the
// headers; the encrypted flag is passed as a base flag because its own encryption is unusable.
bool CPackRecord::WriteEntry(zipFile zip, const char* name, const std::vector<unsigned char>& data,
                             const zip_fileinfo& stamp)
{
    const uLong crc = Crc32Of(data.data(), data.size());
    const bool encrypt = HasPassword();
    if (zipOpenNewFileInZip4(zip, name, &stamp, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1, -MAX_WBITS, 8,
                             Z_DEFAULT_STRATEGY, nullptr, 0, 0, encrypt ? 1u : 0u) != ZIP_OK)
        return false;

    std::unique_ptr<CZipCipher> cipher;
    if (encrypt) {
        cipher = std::make_unique<CZipCipher>(m_szPassword, std::strlen(m_szPassword));
        unsigned char header[CZipCipher::kHeaderSize];
        for (size_t i = 0; i < CZipCipher::kHeaderSize - 2; ++i)
            header[i] = RandomByte();
        header[CZipCipher::kHeaderSize - 2] = static_cast<unsigned char>(crc >> 16);
        header[CZipCipher::kHeaderSize - 1] = static_cast<unsigned char>(crc >> 24);
        cipher->Encrypt(header, sizeof(header));
        if (zipWriteInFileInZip(zip, header, sizeof(header)) != ZIP_OK)
            return false;
    }

    CZStream deflater(CZStream::kDeflate);
    if (!deflater.Ready())
        return false;
    unsigned char chunk[kChunkSize];
    size_t consumed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (deflater->avail_in == 0 && consumed < data.size()) {
            size_t piece = std::min<size_t>(data.size() - consumed, kMaxZlibPiece);
            deflater->next_in = const_cast<unsigned char*>(data.data() + consumed);
            deflater->avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        deflater->next_out = chunk;
        deflater->avail_out = sizeof(chunk);
        rc = deflate(deflater.get(), consumed == data.size() ? Z_FINISH : Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return false;
        size_t have = sizeof(chunk) - deflater->avail_out;
        if (have > 0) {
            if (cipher)
                cipher->Encrypt(chunk, have);
            if (zipWriteInFileInZip(zip, chunk, static_cast<unsigned>(have)) != ZIP_OK)
                return false;
        }
    }
    return zipCloseFileInZipRaw(zip, static_cast<uLong>(data.size()), crc) == ZIP_OK;
}

bool CPackRecord::Rebuild()
{
    QOR_CHECK_THREAD(m_thread);
    m_bRebuilt = false;
    const zip_fileinfo stamp = PackTimeStamp(m_szPackPath);
    if (m_vecNew.empty() || m_bFailed)
        return false;

    const std::string rebuilt = RebuiltPath();
    ::unlink(rebuilt.c_str());  // a leftover from an interrupted run
    CFileRemover remover(rebuilt);
    CZipWriter zip(zipOpen(rebuilt.c_str(), APPEND_STATUS_CREATE));
    if (!zip)
        return false;

    std::unordered_set<std::string> newNames;
    for (const tagNewEntry& entry : m_vecNew)
        newNames.insert(AsciiCase::Lower(entry.szName));

    if (m_reader) {
        unzFile r = m_reader.get();
        if (unzGoToFirstFile(r) != UNZ_OK)
            return false;
        for (;;) {
            unz_file_info info;
            char name[kFieldSize];
            if (unzGetCurrentFileInfo(r, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK ||
                info.size_filename >= kFieldSize)
                return false;
            if (newNames.count(AsciiCase::Lower(name)) == 0) {
                std::vector<unsigned char> data;  // one old entry at a time
                if (!ReadOldEntry(info, data) || Crc32Of(data.data(), data.size()) != info.crc)
                    return false;
                if (!WriteEntry(zip.get(), name, data, stamp))
                    return false;
            }
            int rc = unzGoToNextFile(r);
            if (rc == UNZ_END_OF_LIST_OF_FILE)
                break;
            if (rc != UNZ_OK)
                return false;
        }
    }

    for (const tagNewEntry& entry : m_vecNew) {
        if (!WriteEntry(zip.get(), entry.szName, entry.data, stamp))
            return false;
    }

    if (!zip.Close())
        return false;
    if (FileResult synced = FileOps::SyncFile(rebuilt); !synced) {
        Diagnostics::Printf("cannot put %s on disk: %s", rebuilt.c_str(), synced.Message().c_str());
        return false;
    }
    remover.Release();
    m_vecNew.clear();
    m_vecNew.shrink_to_fit();
    m_bRebuilt = true;
    return true;
}

void CPackRecord::Close(bool replace)
{
    QOR_CHECK_THREAD(m_thread);
    m_reader.Close();
    if (!m_bRebuilt)
        return;
    m_bRebuilt = false;
    const std::string rebuilt = RebuiltPath();
    // rename replaces the pack in one step; the old pack is never removed first.
    if (replace && ::rename(rebuilt.c_str(), m_szPackPath) == 0) {
        if (FileResult synced = FileOps::SyncFolder(FileOps::ParentOf(m_szPackPath)); !synced)
            Diagnostics::Printf("cannot put the new pack %s on disk: %s", m_szPackPath, synced.Message().c_str());
        return;
    }
    if (replace)
        Diagnostics::Printf("cannot put the new pack %s in place: %s", m_szPackPath,
                            FileResult::FromErrno().Message().c_str());
    ::unlink(rebuilt.c_str());
}
