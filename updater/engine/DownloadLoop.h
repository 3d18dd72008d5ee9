#pragma once
#include <string>

#include "updater/engine/CFileDesc.h"

class EngineRun;
class RunInstaller;

// The download of a run's records: each is fetched, with up to ten attempts, into the download
// folder, and the fetched copies are installed a batch at a time once one flush of the file
// system has put them all on disk. Made for each download by the download thread and used on
// it only.
class DownloadLoop
{
public:
    DownloadLoop(EngineRun& run, RunInstaller& installer) : m_run(run), m_installer(installer) {}
    DownloadLoop(const DownloadLoop&) = delete;
    DownloadLoop& operator=(const DownloadLoop&) = delete;

    // How the loop ended: every record handled, a stop request, or a failure that ends the
    // run at once (nothing more is installed or written).
    enum class End { Completed, Stopped, EndedEarly };
    // Sets the status kind to kDownloading and handles every record to fetch; a record that
    // cannot be fetched or installed goes to the run's failed ones.
    End Run();

private:
    // False when the fetched copy does not match its record or cannot be checked.
    bool FetchWithRetries(const CFileDesc& r, const std::string& remote, const std::string& local);
    // Waits until a fetched copy is on disk (unless onDiskAlready: a flush of its whole batch
    // succeeded), installs it and records the outcome. False when the run is to end at once.
    bool InstallFetched(const CFileDesc& r, const std::string& local, bool onDiskAlready);

    EngineRun& m_run;
    RunInstaller& m_installer;
};
