#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unzip.h>
#include <zip.h>

#include "platform/sys/ThreadChecker.h"
#include "updater/transport/CUnzReader.h"

// The pack record behind an nZip handle of LibInterface: the pack's path and password, the
// reader of the existing pack, and the new entries to write. Lives from OpenZip to CloseZip on
// one thread; LibInterface.h states what each step guarantees.
class CPackRecord
{
public:
    // Path, password and entry name fields hold at most this many bytes with the terminator.
    static constexpr size_t kFieldSize = 260;

    CPackRecord()
    {
        m_szPackPath[0] = '\0';
        m_szPassword[0] = '\0';
    }
    CPackRecord(const CPackRecord&) = delete;
    CPackRecord& operator=(const CPackRecord&) = delete;

    bool Open(const char* path, const char* password);
    void Add(const char* filename, const void* data, uint32_t size);
    bool Rebuild();
    void Close(bool replace);

private:
    struct tagNewEntry
    {
        char szName[kFieldSize];
        std::vector<unsigned char> data;
    };

    std::string RebuiltPath() const { return std::string(m_szPackPath) + "zip"; }
    bool HasPassword() const { return m_szPassword[0] != '\0'; }
    bool WalkEntries();
    bool ReadOldEntry(const unz_file_info& info, std::vector<unsigned char>& out);
    bool WriteEntry(zipFile zip, const char* name, const std::vector<unsigned char>& data, const zip_fileinfo& stamp);

    ThreadChecker m_thread;
    char m_szPackPath[kFieldSize];
    char m_szPassword[kFieldSize];
    CUnzReader m_reader;
    std::vector<tagNewEntry> m_vecNew;
    bool m_bFailed = false;   // an entry could not be kept: the rebuild must not go ahead
    bool m_bRebuilt = false;  // the rebuilt archive beside the pack is complete
};
