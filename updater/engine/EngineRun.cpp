#include "updater/engine/EngineRun.h"

#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "updater/engine/EngineConfig.h"
#include "updater/engine/StatusRecords.h"
#include "updater/transport/CFtpGrab.h"
#include "updater/transport/DownloadFile.h"

bool EngineRun::WithConnection(const char* agent, const std::function<void()>& work)
{
    QOR_CHECK_THREAD(m_thread);
    if (!engine.config.UsesFtp()) {
        work();
        return true;
    }
    if (!engine.ftp.Connect(agent))
        return false;
    work();
    engine.ftp.Disconnect();
    return true;
}

bool EngineRun::FetchOnce(const std::string& remote, DownloadFile& local)
{
    QOR_CHECK_THREAD(m_thread);
    EnsureFolders(local.Target());
    const bool fetched = engine.fetcher.FetchFile(remote, local, nullptr,
                                                  reinterpret_cast<uint32_t*>(engine.status.CurrentCounter()));
    times.Lap(RunTimes::kTransfer);
    if (FileResult written = local.TakeWriteFailure(); !written)
        Diagnostics::Printf("cannot write %s: %s", local.Target().c_str(), written.Message().c_str());
    if (!fetched)
        return false;
    // An empty HTTP body is no file: it is not counted.
    if (local.Size() == 0 && !engine.config.UsesFtp())
        return true;
    engine.downedFiles.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool EngineRun::EnsureFolders(const std::string& path)
{
    QOR_CHECK_THREAD(m_thread);
    if (path.empty())
        return false;
    // Every folder level in front of the file name; a level that exists as a file makes
    // the creation fail and the walk goes on, as the write that follows will then fail.
    std::string copy = path.substr(0, 1023);
    for (size_t pos = copy.find('/', 1); pos != std::string::npos; pos = copy.find('/', pos + 1)) {
        std::string level = copy.substr(0, pos);
        if (!FileOps::Exists(level) && FileOps::CreateFolder(level))
            m_madeFolders.push_back(level);
    }
    return true;
}

void EngineRun::RemoveMadeFolders()
{
    QOR_CHECK_THREAD(m_thread);
    // Deeper levels were made after the levels above them.
    for (auto it = m_madeFolders.rbegin(); it != m_madeFolders.rend(); ++it)
        (void)FileOps::RemoveEmptyFolder(*it); // fails, as it should, for a folder that still holds something
    m_madeFolders.clear();
}

bool EngineRun::MayWrite(const std::string& path) const
{
    if (!engine.beforeWrite || engine.beforeWrite(path))
        return true;
    Diagnostics::Printf("%s is not written: what it holds now could not be kept", path.c_str());
    return false;
}
