#pragma once
#include <cstdint>
#include <string>

// What the progress dialog shows for a download: the size line and the bar's range and
// position. Pure arithmetic, so it is tested without a window.
class DownloadProgress
{
public:
    // "下载大小%ldKB/已下载%ldKB" with both sizes in KB of 1000 bytes (integer division).
    static std::string SizeText(uint32_t sizeTotal, uint32_t downSize);

    // The bar's upper end for sizeTotal bytes, and its position for downSize bytes: the
    // bytes themselves while the total fits the bar's signed 32-bit range, else scaled down
    // so that it does. The bar is full exactly when downSize reaches sizeTotal.
    static int RangeUpper(uint32_t sizeTotal);
    static int Position(uint32_t sizeTotal, uint32_t downSize);
};
