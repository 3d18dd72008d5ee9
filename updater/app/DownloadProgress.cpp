/*
 * Turns a download's byte counts into the dialog's size text and the progress bar's range and
 * position, halving both when the total exceeds the signed range.
 */
#include "updater/app/DownloadProgress.h"

#include <algorithm>
#include <cstdio>

namespace {
// Totals beyond the signed range are shown in halves of their bytes.
constexpr uint32_t kScale(uint32_t total)
{
    return total > 0x7FFFFFFFu ? 2u : 1u;
}
} // namespace

std::string DownloadProgress::SizeText(uint32_t sizeTotal, uint32_t downSize)
{
    char text[128];
    std::snprintf(text, sizeof text, "下载大小%ldKB/已下载%ldKB", static_cast<long>(sizeTotal / 1000),
                  static_cast<long>(downSize / 1000));
    return text;
}

int DownloadProgress::RangeUpper(uint32_t sizeTotal)
{
    return static_cast<int>(sizeTotal / kScale(sizeTotal));
}

int DownloadProgress::Position(uint32_t sizeTotal, uint32_t downSize)
{
    // Clamps at the upper end: a count past the total never overshoots the bar.
    if (downSize >= sizeTotal)
        return RangeUpper(sizeTotal);
    return static_cast<int>(downSize / kScale(sizeTotal));
}
