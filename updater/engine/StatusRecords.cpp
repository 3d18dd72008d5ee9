/*
 * Builds the status records that the caller reads. Describe turns a status kind and byte counts
 * into a percentage and a fixed text. The per-file map and the name of the file in transfer share
 * one mutex. CurrentCounter hands out a pointer into a map entry, and std::map keeps that entry at
 * the same address until Clear erases it. The fetcher writes through that pointer with relaxed
 * atomic stores, and Current reads it back with a relaxed atomic load while it holds the lock.
 */
#include "updater/engine/StatusRecords.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

tagDownLoadStatus StatusRecords::Describe(int32_t kind, uint32_t downSize, uint32_t sizeTotal, int32_t errorNo)
{
    tagDownLoadStatus status{};
    char* text = status.szStatusText;
    const size_t size = sizeof status.szStatusText;
    switch (kind) {
    case kIdle:
    case kReadingLists:
        std::snprintf(text, size, "%s", "正在获取文件...");
        break;
    case kDownloading: {
        // A zero total gives 0 instead of dividing by zero. For example, 1500 of 3000 bytes gives
        // 50.0.
        double percent =
            sizeTotal == 0 ? 0.0 : static_cast<double>(downSize) * 100.0 / static_cast<double>(sizeTotal);
        // The percentage is clamped before the cast because a double above the int32 maximum would
        // not fit. Bytes fetched again on retries can push it past 100.
        status.nPercent = percent >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(percent);
        // Sizes are shown in truncated thousands of bytes, so 1999 bytes shows as 1 KB.
        std::snprintf(text, size, "已复制：%ld KB （共 %ld KB）", static_cast<long>(downSize / 1000),
                      static_cast<long>(sizeTotal / 1000));
        break;
    }
    case kPacking:
        status.nPercent = 100;
        std::snprintf(text, size, "%s", "数据压缩中...");
        break;
    case kFinished:
        status.nPercent = 100;
        std::snprintf(text, size, "%s", "下载成功");
        break;
    case kFailed:
        std::snprintf(text, size, "下载失败，错误号：%ld", static_cast<long>(errorNo));
        break;
    default:
        // The function returns before nStatus is set, so the kind also stays 0.
        return status; // an unknown kind gives an all-zero record
    }
    status.nStatus = kind;
    return status;
}

void StatusRecords::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_records.clear();
    std::memset(m_szCurFile, 0, sizeof m_szCurFile);
}

void StatusRecords::SetCurrent(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::memset(m_szCurFile, 0, sizeof m_szCurFile);
    // The field is zeroed first and at most 259 bytes are copied, so the name always ends in a
    // NUL.
    std::memcpy(m_szCurFile, name.data(), std::min<size_t>(name.size(), sizeof m_szCurFile - 1));
}

void StatusRecords::Set(const std::string& name, int32_t size)
{
    std::lock_guard<std::mutex> lock(m_lock);
    tagDownStatusInfo& entry = m_records[name];
    // An existing record is reset whole, so its received-byte counter goes back to zero.
    entry = tagDownStatusInfo{};
    std::memcpy(entry.szFileName, name.data(), std::min<size_t>(name.size(), sizeof entry.szFileName - 1));
    entry.nFileSize = size;
}

int32_t* StatusRecords::CurrentCounter()
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_records.find(m_szCurFile);
    if (it == m_records.end())
        it = m_records.emplace(m_szCurFile, tagDownStatusInfo{}).first;
    return &it->second.nDownSize;
}

tagDownStatusInfo StatusRecords::Current() const
{
    tagDownStatusInfo info{};
    std::lock_guard<std::mutex> lock(m_lock);
    // No file has been named in transfer yet, so the zero record is returned.
    if (m_szCurFile[0] == '\0')
        return info;
    auto it = m_records.find(m_szCurFile);
    if (it == m_records.end())
        return info;
    std::memcpy(info.szFileName, it->second.szFileName, sizeof info.szFileName);
    info.nFileSize = it->second.nFileSize;
    // The download thread writes this field outside the lock, so it is read atomically.
    info.nDownSize = std::atomic_ref<int32_t>(const_cast<int32_t&>(it->second.nDownSize)).load(std::memory_order_relaxed);
    return info;
}

int StatusRecords::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_records.size());
}
