#pragma once
#include <string>
#include <vector>

#include "platform/sys/FileResult.h"
#include "updater/engine/CFileDesc.h"
#include "updater/engine/CNameTable.h"

// The local list in memory: the records of what is installed, found by name with ASCII
// letters folded. Read when the engine is made, changed as a run installs files, written at
// the end of a completed run. Owned by the engine; the caller's thread uses it while checking,
// the download thread during a run.
class LocalList
{
public:
    LocalList() = default;
    LocalList(const LocalList&) = delete;
    LocalList& operator=(const LocalList&) = delete;

    // Reads the list at path in place of the records held. False, with no records, when it
    // cannot be read (see ListFile::Read).
    bool Load(const std::string& path);

    // The first record named name, or null.
    const CFileDesc* Find(const char* name) const { return m_index.Find(name); }

    // Replaces the record named as r by r, each text field kept to its first 259 bytes.
    // False, with nothing changed, when there is no such record.
    bool Replace(const CFileDesc& r);

    // Appends records; from now on Find finds each, unless a record of its name comes first.
    void Append(const std::vector<CFileDesc>& records);

    // Writes the records to path (ListFile::Write: never a torn list). Fails when it cannot.
    FileResult Write(const std::string& path) const;

    const std::vector<CFileDesc>& Records() const { return m_records; }

private:
    void RebuildIndex();

    std::vector<CFileDesc> m_records;
    CNameTable<CFileDesc> m_index; // points into m_records
};
