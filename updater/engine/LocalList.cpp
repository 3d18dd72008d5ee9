/*
 * Keeps the records and a name index of pointers into them. Load and Append rebuild the index
 * after changing the vector, because a vector that reallocates invalidates those pointers. Replace
 * writes through an index pointer in place and needs no rebuild.
 */
#include "updater/engine/LocalList.h"

#include "updater/engine/ListFile.h"

bool LocalList::Load(const std::string& path)
{
    m_records.clear();
    m_index.Clear();
    if (!ListFile::Read(path, m_records)) {
        // Cleared again after a failed Read, so the list is left empty rather than partly filled.
        m_records.clear();
        return false;
    }
    RebuildIndex();
    return true;
}

bool LocalList::Replace(const CFileDesc& r)
{
    CFileDesc* l = m_index.Find(r.m_szFileName);
    if (!l)
        return false;
    *l = r;
    // Same rule as ListFile::Read: each text field ends with a NUL at byte 259.
    for (char* field : {l->m_szStamp, l->m_szPackName, l->m_szPackPath, l->m_szTargetPath, l->m_szFileName})
        field[259] = '\0';
    return true;
}

void LocalList::Append(const std::vector<CFileDesc>& records)
{
    m_records.insert(m_records.end(), records.begin(), records.end());
    // insert may reallocate m_records, which is why the index is rebuilt rather than extended.
    RebuildIndex();
}

FileResult LocalList::Write(const std::string& path) const
{
    return ListFile::Write(path, m_records);
}

void LocalList::RebuildIndex()
{
    m_index.Clear();
    for (CFileDesc& record : m_records)
        m_index.Insert(record.m_szFileName, &record);
}
