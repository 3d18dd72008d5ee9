#pragma once
#include <cstdint>
#include <memory>

// Zip packs: password-protected zip archives (".paq") that hold some of the installed files.
// During a download run the engine opens each pack it needs once, adds the fetched files to
// it, and at the end either rebuilds and replaces it or drops what it collected:
//
//     CPackRecord* nZip = OpenZip(path, password);
//     AddZipFile(nZip, name, bytes, size);   // any number of times
//     CloseZip(nZip, RebuildZip(nZip));      // or CloseZip(nZip, false)
//
// The pack itself is never changed in place: the rebuilt archive is written beside it (pack
// path + "zip"), flushed to disk, and only then renamed over the pack, so the pack is always
// either the old archive or the complete new one.
//
// All calls for one pack are made on one thread (the download thread). Paths and names are
// bytes in the process's locale with "/" separators. Passwords are zero-terminated byte
// strings; null or "" means no password. No call throws.

// The pack record behind a handle: path, password, reader of the existing pack, new entries.
class CPackRecord;

// Opens the pack at sourcrZipPath (must not be null). A pack that does not exist, or a zip
// archive without entries, opens as an empty pack: a rebuild then holds the new entries only.
// Returns null when an existing pack is not a readable zip archive (damaged, cut short, not
// a zip at all, not readable), when its entries cannot be walked (a name longer than 259
// bytes), when the path plus "zip" does not fit in 259 bytes, or when the password is longer
// than 259 bytes: such a pack must be kept as it is.
CPackRecord* OpenZip(const char* sourcrZipPath, const char* password);

// Adds a new entry named filename holding a copy of the nLen bytes at pBuf. Names are not
// compared with earlier new entries: a name added twice is written twice, in order. Null
// arguments or nLen 0 add nothing. A name longer than 259 bytes, or memory running out,
// marks the record as failed: its RebuildZip then returns false.
void AddZipFile(CPackRecord* nZip, const char* filename, const void* pBuf, uint32_t nLen);

// Writes the rebuilt archive beside the pack: the old entries in archive order, except those
// whose name equals a new entry's name without regard to ASCII letter case, then the new
// entries in the order added. Every entry is deflated at level 9, dated with the pack file's
// last-write time (local time, MS-DOS format; all zero when the pack does not exist) and,
// with a password, encrypted with the zip format's traditional password encryption.
// Old entries are read one at a time and their CRC-32 is checked.
// Returns true only when the archive was written completely and flushed to disk; the new
// entries are then released. Returns false, writing nothing, when there are no new entries
// or the record is marked as failed; returns false and removes the partial archive when any
// step fails (a damaged old entry, a wrong password, a write error).
bool RebuildZip(CPackRecord* nZip);

// Closes the reader and frees the record (nZip may be null: nothing happens). With replace
// true and a complete archive from the last RebuildZip, that archive is renamed over the
// pack (the rename replaces it in one step). Otherwise the pack is left as it is, and a
// rebuilt archive of this record that will not be used is removed.
void CloseZip(CPackRecord* nZip, bool replace);

// Owns an open pack: a pack that is let go without CloseZip is closed unchanged.
struct PackCloser
{
    void operator()(CPackRecord* nZip) const { CloseZip(nZip, false); }
};
using PackHandle = std::unique_ptr<CPackRecord, PackCloser>;
