#pragma once
#include <cstdint>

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
