#include "platform/sys/WritebackStarter.h"

#include <fcntl.h>

#include "platform/sys/BackgroundWorker.h"

namespace {

void StartNow(int fd)
{
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); // a hint: failing changes nothing
    ::close(fd);
}

} // namespace

void WritebackStarter::StartAndClose(UniqueFd fd)
{
    if (!fd)
        return;
    // More waiting than this, and the caller does its own: the queue never holds many files
    // open. Never destroyed: its thread may run while the process ends.
    static BackgroundWorker* const worker = new BackgroundWorker(64);
    const int raw = fd.release();
    if (!worker->Post([raw] { StartNow(raw); }))
        StartNow(raw);
}
