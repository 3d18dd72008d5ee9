#pragma once
#include <cstddef>

// Hints to the system about how the program will use a range of its memory. Hints only:
// nothing changes what the memory holds, and none fails. Any thread.
class MemoryAdvice
{
public:
    // data .. data + bytes is about to be written front to back for the first time (a large
    // buffer just reserved): asks for large pages, so that first-touch faults come once per
    // large page rather than once per small one. Small ranges are left alone.
    static void WillFillLargeBuffer(void* data, size_t bytes) noexcept;
};
