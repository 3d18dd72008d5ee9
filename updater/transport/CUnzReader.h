/*
 * Holds one minizip unzFile handle so that it is closed once: Reset closes any handle already held
 * before taking the new one, and the destructor closes whatever remains.
 */
#pragma once
#include <unzip.h>

// Owns the minizip reader of an existing pack.
class CUnzReader
{
public:
    CUnzReader() = default;
    ~CUnzReader() { Close(); }
    CUnzReader(const CUnzReader&) = delete;
    CUnzReader& operator=(const CUnzReader&) = delete;

    void Reset(unzFile handle)
    {
        Close();
        m_h = handle;
    }
    void Close()
    {
        if (m_h)
            unzClose(m_h);
        m_h = nullptr;
    }
    unzFile get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    unzFile m_h = nullptr;
};
