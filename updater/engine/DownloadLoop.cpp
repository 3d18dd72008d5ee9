#include "updater/engine/DownloadLoop.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/sys/AsciiCase.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/FileSystemFlush.h"
#include "platform/sys/LocalPath.h"
#include "platform/sys/ReplacingFile.h"
#include "updater/engine/EngineConfig.h"
#include "updater/engine/EngineRun.h"
#include "updater/engine/ListCheck.h"
#include "updater/engine/RunInstaller.h"
#include "updater/engine/StatusRecords.h"
#include "updater/transport/DownloadFile.h"

namespace {

// Fetched copies are installed in batches of at most this many files or bytes.
constexpr size_t kBatchFiles = 32;
constexpr uint64_t kBatchBytes = 16u * 1024u * 1024u;

} // namespace

DownloadLoop::End DownloadLoop::Run()
{
    m_run.engine.kind.store(StatusRecords::kDownloading, std::memory_order_relaxed);
    m_run.newRecords.clear();
    const std::string downloadFolder = m_run.engine.config.DownloadFolder();

    // Fetched copies wait, and are installed a batch at a time once one flush of the file
    // system has put them all on disk: the disk writes the large ones while the network
    // transfers (their writing starts at commit), and a batch of small ones pays one journal
    // commit and one cache flush instead of one each. The flush is opened before the first
    // byte is written, so that it reports any write that fails.
    m_run.EnsureFolders(downloadFolder);
    FileSystemFlush flush(downloadFolder);
    struct Fetched
    {
        const CFileDesc* record;
        std::string local;
    };
    std::vector<Fetched> waiting;
    uint64_t waitingBytes = 0;
    auto installWaiting = [&] {
        // When the flush cannot vouch for the batch, each copy is flushed on its own.
        const bool allOnDisk = !waiting.empty() && flush.Flush();
        bool goOn = true;
        for (size_t i = 0; i < waiting.size() && goOn; ++i)
            goOn = InstallFetched(*waiting[i].record, waiting[i].local, allOnDisk);
        waiting.clear();
        waitingBytes = 0;
        return goOn;
    };
    auto isWaiting = [&](const std::string& local) {
        return std::any_of(waiting.begin(), waiting.end(), [&](const Fetched& f) { return f.local == local; });
    };

    for (const CFileDesc& r : m_run.need) {
        if (m_run.StopRequested())
            return End::Stopped;
        m_run.engine.status.SetCurrent(r.m_szFileName);

        // Every path in a record is outside input: it must stay inside its base folder.
        bool packed = r.m_nPackFlag == 1;
        if (!LocalPath::IsConfinedRelative(r.m_szFileName) || !LocalPath::IsConfinedRelative(r.m_szTargetPath) ||
            (packed && !LocalPath::IsConfinedRelative(r.m_szPackPath))) {
            Diagnostics::Printf("refused list record with an unsafe path: %s", r.m_szFileName);
            m_run.failed.push_back(r);
            continue;
        }

        std::string remote = m_run.engine.config.RemoteLocation(r.m_szFileName);
        std::string local = downloadFolder + LocalPath::FromListName(r.m_szFileName);
        // A name listed twice: its first copy is installed before the second replaces it.
        if (isWaiting(local) && !installWaiting())
            return End::EndedEarly;
        if (!FetchWithRetries(r, remote, local)) {
            if (m_run.StopRequested())
                return End::Stopped;
            m_run.failed.push_back(r);
            continue;
        }
        if (m_run.StopRequested())
            return End::Stopped;
        waiting.push_back(Fetched{&r, local});
        waitingBytes += static_cast<uint32_t>(r.m_nFileSize);
        if ((waiting.size() >= kBatchFiles || waitingBytes >= kBatchBytes) && !installWaiting())
            return End::EndedEarly;
    }
    if (m_run.StopRequested())
        return End::Stopped;
    return installWaiting() ? End::Completed : End::EndedEarly;
}

bool DownloadLoop::InstallFetched(const CFileDesc& r, const std::string& local, bool onDiskAlready)
{
    // Nothing is put in place before it is on disk.
    bool onDisk = onDiskAlready;
    if (!onDisk) {
        FileResult synced = FileOps::SyncFile(local);
        if (!synced)
            Diagnostics::Printf("cannot put %s on disk: %s", local.c_str(), synced.Message().c_str());
        onDisk = static_cast<bool>(synced);
    }
    m_run.times.Lap(RunTimes::kWriting);
    if (onDisk)
        ListCheck::RecordAccepted(m_run);
    const RunInstaller::Result installed = onDisk ? m_installer.Install(r, local) : RunInstaller::Result::Failed;
    m_run.times.Lap(RunTimes::kInstall);
    switch (installed) {
    case RunInstaller::Result::EndRun:
        return false;
    case RunInstaller::Result::Failed:
        (void)FileOps::DeleteFile(local); // a copy that was not installed is not kept
        m_run.failed.push_back(r);
        break;
    case RunInstaller::Result::Installed:
        m_installer.Record(r);
        break;
    case RunInstaller::Result::InPack:
        break;
    }
    return true;
}

bool DownloadLoop::FetchWithRetries(const CFileDesc& r, const std::string& remote, const std::string& local)
{
    DownloadFile download(local);
    for (int attempt = 0; attempt < 10 && !m_run.StopRequested(); ++attempt) {
        if (!m_run.FetchOnce(remote, download))
            continue;
        // A copy of another length than the list says is a failed attempt.
        // With a signed list, the content must also be the one its record names.
        if (download.Size() != static_cast<uint32_t>(r.m_nFileSize) ||
            (m_run.verifyList && !AsciiCase::Equal(download.Sha256Hex().c_str(), r.m_szStamp))) {
            download.Restart();
            continue;
        }
        // Not flushed here: the copy is put on disk, with its batch, before it is installed.
        const FileResult committed = download.Commit(ReplacingFile::Durability::Started);
        m_run.times.Lap(RunTimes::kWriting);
        if (committed) {
            Diagnostics::Printf("fetched %s: %llu bytes, SHA-256 %s", r.m_szFileName,
                                static_cast<unsigned long long>(download.Size()), download.Sha256Hex().c_str());
            return true;
        }
        Diagnostics::Printf("cannot keep the fetched %s: %s", r.m_szFileName, committed.Message().c_str());
    }
    return false;
}
