#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The status of one file of a run.
struct tagDownStatusInfo
{
    char szFileName[260]; // the file's key, or the remote list's location
    int32_t nFileSize;    // size from the remote list; 0 for the list itself
    int32_t nDownSize;    // bytes received; written by the download thread (relaxed atomic)
};
static_assert(sizeof(tagDownStatusInfo) == 268);

// The engine's overall status as handed to the caller.
struct tagDownLoadStatus
{
    int32_t nPercent;       // progress in percent (above 100 when retries fetched more)
    char szStatusText[128]; // NUL-terminated
    int32_t nStatus;        // status kind 0-5
};
static_assert(sizeof(tagDownLoadStatus) == 136);

// The status of a run as the engine's caller sees it: one record per file to fetch (and one
// for the remote list), keyed by name, the name of the file in transfer, and the texts of the
// status kinds. The engine fills the records on the caller's thread while it checks and on the
// download thread during a run; any thread reads them.
class StatusRecords
{
public:
    // Status kinds (CMyDireVadir's).
    enum : int32_t { kIdle = 0, kReadingLists = 1, kDownloading = 2, kPacking = 3, kFinished = 4, kFailed = 5 };

    // The caller's record of status kind: percentage and text, from the bytes received and to
    // fetch and the error number. An unknown kind gives an all-zero record. Pure.
    static tagDownLoadStatus Describe(int32_t kind, uint32_t downSize, uint32_t sizeTotal, int32_t errorNo);

    // Forgets every record and the file in transfer. Only while no download thread runs.
    void Clear();
    // Names the file in transfer (its first 259 bytes).
    void SetCurrent(const std::string& name);
    // Starts the record of name afresh with size (the record's name holds its first 259 bytes).
    void Set(const std::string& name, int32_t size);
    // The received-bytes counter of the record of the file in transfer, made (with an empty
    // name) when there is none; it stays where it is until Clear. The fetcher writes it with
    // relaxed atomic writes.
    int32_t* CurrentCounter();
    // A consistent copy of the record of the file in transfer; a zero record when none.
    tagDownStatusInfo Current() const;
    // Records held.
    int Count() const;

private:
    // Guards every member against readers on other threads while the records change.
    mutable std::mutex m_lock;
    char m_szCurFile[260] = {};
    std::map<std::string, tagDownStatusInfo> m_records;
};
