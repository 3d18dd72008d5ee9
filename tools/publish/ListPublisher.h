#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "updater/engine/CFileDesc.h"

// Builds the file list of an update server from a release folder: one record per regular file
// below the folder, sorted by relative path, and writes it in the list file format.
// Files below a pack folder become entries of a zip pack instead of plain files.
// Nothing is written when any part of the release is refused; Error() then says why.
class ListPublisher
{
public:
    // Files below Folder (relative to the release folder, "/" separated) go into the pack
    // PackName (one of the pack table's names) at PackPath (relative to the program folder).
    struct Pack
    {
        std::string folder;
        std::string packName;
        std::string packPath;
    };

    // Prepended to the target path of every plain file ("ZQ_Temp\" holds files back until
    // the user agrees). "/" is taken as "\"; a missing final separator is added.
    void SetTargetPrefix(const std::string& prefix) { m_targetPrefix = prefix; }
    void AddPack(const Pack& pack) { m_packs.push_back(pack); }

    // Walks releaseDir and builds Records(); the file at skipPath (the list being written) and
    // its signature beside it are left out when they lie below releaseDir. False, with Error()
    // set, when refused.
    bool Build(const std::string& releaseDir, const std::string& skipPath = std::string());

    // Build, then write the list to listPath and, given a secret key, its signature at time to
    // listPath + ".sig". Both are written beside their targets and put in place together once
    // both are complete: a failure leaves an earlier list and signature as they were.
    bool Publish(const std::string& releaseDir, const std::string& listPath, const std::string& secretKey = "",
                 int64_t time = 0);

    const std::vector<CFileDesc>& Records() const { return m_records; }
    // Sum of the sizes of Records().
    uint64_t TotalBytes() const { return m_totalBytes; }
    // Why the last Build or Publish failed, one line.
    const std::string& Error() const { return m_error; }

    // The pack names the updater knows, in its table order.
    static const std::vector<std::string>& PackNames();

private:
    struct Found
    {
        std::string relative; // "/" separated, below the release folder
        std::string fullPath;
        uint64_t size = 0;
        int pack = -1;        // index into m_packs, -1 for a plain file
    };

    bool Fail(const std::string& message);
    bool CheckPacks(const std::string& releaseDir);
    bool Walk(const std::string& releaseDir, const std::string& skipPath, std::vector<Found>& found);
    bool MakeRecords(std::vector<Found>& found);

    std::string m_targetPrefix;
    std::vector<Pack> m_packs;
    std::vector<CFileDesc> m_records;
    uint64_t m_totalBytes = 0;
    std::string m_error;
};
