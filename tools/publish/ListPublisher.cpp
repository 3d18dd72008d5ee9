/*
 * Builds the file list for a release folder and writes it, signed when a secret key is given.
 * Publish calls Build, which checks the release folder and target prefix, then CheckPacks
 * validates and normalises the pack definitions, Walk collects every regular file below the
 * folder, and MakeRecords checks names, assigns each file to at most one pack, hashes it and fills
 * one CFileDesc per file. m_records, m_totalBytes and m_error hold the result; Fail clears the
 * first two, so a failed run leaves no partial list. Build rewrites m_targetPrefix and each pack's
 * path and folder in place into normalised forms.
 */
#include "tools/publish/ListPublisher.h"

#include "updater/engine/ListSignature.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <utility>

#include "platform/sys/AsciiCase.h"
#include "platform/sys/FileDigest.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/LocalPath.h"
#include "updater/engine/ListFile.h"

namespace fs = std::filesystem;

namespace {

// Longest text a record field holds (the 260th byte is the terminating NUL).
constexpr size_t kFieldMax = sizeof(CFileDesc::m_szFileName) - 1;
// Sizes are stored as 32-bit values.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// Quotes a name for a message, showing control bytes as \xNN so the message stays one line.
std::string Shown(std::string_view text)
{
    // A tab, for example, is shown as \x09.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Uses the same byte range that Shown escapes.
bool HasControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

std::string Backslashed(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// Device and inode identify a file whatever path reached it, so links and other spellings of a
// path still compare equal.
struct FileId
{
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

} // namespace

// The only pack names accepted; the vector is built once on first use.
const std::vector<std::string>& ListPublisher::PackNames()
{
    static const std::vector<std::string> names = {"sound.paq", "texture.paq", "ui.paq", "Particles.paq",
                                                   "path.paq"};
    return names;
}

// Always returns false, so callers can return its result directly; clearing the records keeps a
// failed build from looking finished.
bool ListPublisher::Fail(const std::string& message)
{
    m_error = message;
    m_records.clear();
    m_totalBytes = 0;
    return false;
}

// The signature covers exactly the bytes written as the list, and both files are handed to a
// single write call.
bool ListPublisher::Publish(const std::string& releaseDir, const std::string& listPath, const std::string& secretKey,
                            int64_t time)
{
    std::error_code ec;
    // An error from is_directory is ignored: a path that does not exist yet is simply not a
    // folder, and the list is created there.
    if (fs::is_directory(listPath, ec))
        return Fail("output list " + Shown(listPath) + " is a folder");
    if (!Build(releaseDir, listPath))
        return false;
    const std::vector<char> list = ListFile::Bytes(m_records);
    std::vector<FileOps::NewContent> files = {{listPath, list.data(), list.size()}};
    std::string signature, error;
    // With no key, no signature file is written.
    if (!secretKey.empty()) {
        if (!ListSignature::MakeSignature(list, secretKey, time, signature, error))
            return Fail(error);
        files.push_back({listPath + ListSignature::kSuffix, signature.data(), signature.size()});
    }
    if (FileResult written = FileOps::WriteReplacingTogether(files); !written)
        return Fail("cannot write the list " + Shown(listPath) + (secretKey.empty() ? "" : " and its signature") + ": " +
                    written.Message());
    return true;
}

// skipPath lets the list be written inside the release folder without listing itself.
bool ListPublisher::Build(const std::string& releaseDir, const std::string& skipPath)
{
    // Starts from an empty result, so a second Build does not mix with the first.
    m_error.clear();
    m_records.clear();
    m_totalBytes = 0;

    struct stat st{};
    if (releaseDir.empty())
        return Fail("no release folder given");
    if (::stat(releaseDir.c_str(), &st) != 0)
        return Fail("cannot open the release folder " + Shown(releaseDir) + ": " + FileResult::FromErrno().Message());
    if (!S_ISDIR(st.st_mode))
        return Fail("release folder " + Shown(releaseDir) + " is not a folder");

    // For example, "game/data" becomes "game\data\", ready to be placed in front of each file
    // name.
    std::string prefix = Backslashed(m_targetPrefix);
    if (!prefix.empty() && prefix.back() != '\\')
        prefix += '\\';
    // The prefix ends in a backslash, so "x" is appended to check it as the folder of a file name.
    if (HasControlByte(prefix) || (!prefix.empty() && !LocalPath::IsConfinedRelative(prefix + "x")))
        return Fail("target prefix " + Shown(m_targetPrefix) + " must be a relative path that stays inside the program folder");
    // Stored normalised, so MakeRecords can prepend it as is.
    m_targetPrefix = prefix;

    // Packs are checked before any folder is read, so a bad definition fails fast.
    if (!CheckPacks(releaseDir))
        return false;

    std::vector<Found> found;
    if (!Walk(releaseDir, skipPath, found))
        return false;
    return MakeRecords(found);
}

bool ListPublisher::CheckPacks(const std::string& releaseDir)
{
    const auto& names = PackNames();
    std::map<std::string, std::string> nameOfPath; // pack path (lower case) -> pack name
    for (Pack& pack : m_packs) {
        if (std::find(names.begin(), names.end(), pack.packName) == names.end())
            return Fail("unknown pack name " + Shown(pack.packName) +
                        " (known: sound.paq, texture.paq, ui.paq, Particles.paq, path.paq)");

        std::string packPath = Backslashed(pack.packPath);
        // The pack path names a file inside the program folder, so a trailing separator is
        // refused.
        if (HasControlByte(packPath) || !LocalPath::IsConfinedRelative(packPath) || packPath.back() == '\\')
            return Fail("pack path " + Shown(pack.packPath) +
                        " must be a relative file path that stays inside the program folder");
        if (packPath.size() > kFieldMax)
            return Fail("pack path " + Shown(pack.packPath) + " is longer than 259 bytes");
        pack.packPath = packPath;
        // Keyed case-insensitively; several folders may feed one pack path only if they all give
        // it the same pack name.
        auto [it, added] = nameOfPath.emplace(AsciiCase::Lower(packPath), pack.packName);
        if (!added && it->second != pack.packName)
            return Fail("pack path " + Shown(packPath) + " is given with two pack names");

        // Folder names are local paths below the release folder.
        std::string folder = LocalPath::FromListName(pack.folder);
        if (HasControlByte(folder) || !LocalPath::IsConfinedRelative(folder))
            return Fail("pack folder " + Shown(pack.folder) + " must be a sub-folder of the release folder");
        // For example, "art/./ui/" becomes "art/ui/" and then "art/ui" once the trailing slashes
        // are trimmed.
        folder = fs::path(folder).lexically_normal().string();
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        std::string full = LocalPath::Join(releaseDir, folder);
        struct stat st{};
        if (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return Fail("pack folder " + Shown(pack.folder) + " does not exist in the release folder");
        pack.folder = folder;
    }
    // A file must belong to one pack at most.
    for (size_t i = 0; i < m_packs.size(); ++i)
        for (size_t j = 0; j < m_packs.size(); ++j) {
            const std::string& a = m_packs[i].folder;
            const std::string& b = m_packs[j].folder;
            if (i != j && (a == b || b.starts_with(a + "/")))
                return Fail("pack folders " + Shown(a) + " and " + Shown(b) + " overlap");
        }
    return true;
}

bool ListPublisher::Walk(const std::string& releaseDir, const std::string& skipPath, std::vector<Found>& found)
{
    // The list being written and its signature are not part of the release.
    std::vector<FileId> skip;
    struct stat st{};
    // Matched by identity rather than name, so another spelling of the list path is still skipped.
    for (const std::string& path : {skipPath, skipPath + ListSignature::kSuffix})
        if (!skipPath.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            skip.push_back(FileId{st.st_dev, st.st_ino});

    // The folders from the release folder down to the current one, to catch linked loops.
    std::vector<FileId> ancestors;
    ::stat(releaseDir.c_str(), &st);
    // The release folder itself is the first ancestor, so a link back to it is caught.
    ancestors.push_back({st.st_dev, st.st_ino});

    // The lambda receives itself as self, because a lambda cannot name itself to recurse.
    auto walk = [&](auto& self, const std::string& folder, const std::string& relFolder) -> bool {
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec)
            return Fail("cannot read the folder " + Shown(folder) + ": " + ec.message());
        // increment(ec) records read errors instead of throwing; they are checked after the loop.
        for (; it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::string relative = relFolder.empty() ? name : relFolder + "/" + name;
            // A backslash in a name would read as a folder separator once names are backslashed.
            if (name.find('\\') != std::string::npos || HasControlByte(name))
                return Fail("name " + Shown(relative) + " holds a \"\\\" or a control character");
            std::string full = LocalPath::Join(folder, name);
            struct stat est{};
            // stat follows links, so a linked file counts as regular and a linked folder is
            // entered; the ancestor check catches loops.
            if (::stat(full.c_str(), &est) != 0)
                return Fail("cannot read " + Shown(relative) + ": " + FileResult::FromErrno().Message());
            FileId id{est.st_dev, est.st_ino};
            if (S_ISDIR(est.st_mode)) {
                if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
                    return Fail("folder " + Shown(relative) + " links back to a folder above it");
                // Pushed and popped around the recursion, so only the current chain is checked; a
                // folder reached twice through separate branches is walked twice.
                ancestors.push_back(id);
                bool ok = self(self, full, relative);
                ancestors.pop_back();
                if (!ok)
                    return false;
            } else if (S_ISREG(est.st_mode)) {
                if (std::find(skip.begin(), skip.end(), id) != skip.end())
                    continue;
                // Capped at ListFile::kMaxRecords.
                if (found.size() >= static_cast<size_t>(ListFile::kMaxRecords))
                    return Fail("more than 1024 files in the release folder");
                // pack stays -1 until MakeRecords assigns one.
                found.push_back({relative, full, static_cast<uint64_t>(est.st_size), -1});
            } else {
                // Sockets, devices and other special files are refused.
                return Fail(Shown(relative) + " is not a regular file or folder");
            }
        }
        if (ec)
            return Fail("cannot read the folder " + Shown(folder) + ": " + ec.message());
        return true;
    };
    if (!walk(walk, releaseDir, std::string()))
        return false;
    if (found.empty())
        return Fail("no files to publish in " + Shown(releaseDir));
    return true;
}

bool ListPublisher::MakeRecords(std::vector<Found>& found)
{
    // Sorting by byte order gives a list order that does not depend on how the directory was read.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.relative < b.relative; });

    // Every check before any content is read: a refused release costs no hashing.
    std::map<std::string, std::string> byName;  // lower-case name -> name
    std::map<std::string, std::string> byEntry; // lower-case pack path + "|" + entry -> name
    for (Found& f : found) {
        if (f.relative.size() > kFieldMax)
            return Fail("name " + Shown(f.relative) + " is longer than 259 bytes");
        if (f.size > kMaxFileSize)
            return Fail("file " + Shown(f.relative) + " is 4 GiB or larger");
        auto [it, added] = byName.emplace(AsciiCase::Lower(f.relative), f.relative);
        if (!added)
            return Fail("names " + Shown(it->second) + " and " + Shown(f.relative) + " differ only in case");

        // Overlapping folders were already refused, so at most one pack matches.
        for (size_t i = 0; i < m_packs.size(); ++i)
            if (f.relative.starts_with(m_packs[i].folder + "/"))
                f.pack = static_cast<int>(i);
        if (f.pack < 0) {
            // Loose files carry the prefix, so it counts toward the 259-byte field.
            if (m_targetPrefix.size() + f.relative.size() > kFieldMax)
                return Fail("target path of " + Shown(f.relative) + " is longer than 259 bytes");
            continue;
        }
        const Pack& pack = m_packs[f.pack];
        // With pack folder "art/ui", the file "art/ui/icons/x.png" becomes entry "icons/x.png".
        std::string entry = f.relative.substr(pack.folder.size() + 1);
        // Two pack folders that share a pack path could produce the same entry; this key catches
        // that, ignoring case.
        auto [eit, eadded] =
            byEntry.emplace(AsciiCase::Lower(pack.packPath) + "|" + AsciiCase::Lower(entry), f.relative);
        if (!eadded)
            return Fail("files " + Shown(eit->second) + " and " + Shown(f.relative) + " make the same entry of " +
                        Shown(pack.packPath));
    }

    std::vector<CFileDesc> records;
    records.reserve(found.size());
    uint64_t total = 0;
    for (const Found& f : found) {
        // An empty digest means the file could not be read.
        std::string stamp = FileDigest::Sha256Hex(f.fullPath);
        if (stamp.empty())
            return Fail("cannot read the file " + Shown(f.relative));
        CFileDesc rec{};
        ListFile::SetField(rec.m_szStamp, stamp);
        ListFile::SetField(rec.m_szFileName, Backslashed(f.relative));
        // Sizes up to 0xFFFFFFFF fit in 32 bits; above 2^31 - 1 the bit pattern is kept in the
        // signed field.
        rec.m_nFileSize = static_cast<int32_t>(static_cast<uint32_t>(f.size));
        if (f.pack < 0) {
            rec.m_nPackFlag = 0;
            ListFile::SetField(rec.m_szTargetPath, m_targetPrefix + Backslashed(f.relative));
        } else {
            const Pack& pack = m_packs[f.pack];
            rec.m_nPackFlag = 1;
            ListFile::SetField(rec.m_szPackName, pack.packName);
            ListFile::SetField(rec.m_szPackPath, pack.packPath);
            // Zip entry names use "/".
            ListFile::SetField(rec.m_szTargetPath, f.relative.substr(pack.folder.size() + 1));
        }
        records.push_back(rec);
        total += f.size;
    }
    // Records are stored only after every file has been hashed.
    m_records = std::move(records);
    m_totalBytes = total;
    return true;
}
