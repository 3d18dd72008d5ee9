#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/ThreadChecker.h"
#include "updater/engine/CFileDesc.h"
#include "updater/transport/LibInterface.h"

class EngineRun;
class LocalList;

// Puts a run's fetched copies in place: a plain file over its target in the program folder, a
// packed one into its pack, which is rebuilt once every file of the run arrived; then finishes
// a completed download, packs first, then the local list, so that the list on disk never
// claims more than is installed. Made for each download by the download thread and used on it
// only; packs still open when it goes are closed unchanged.
class RunInstaller
{
public:
    // Error numbers that go with kFailed: a file was not installed; a pack that received
    // entries could not be rebuilt (the files meant for it count as not installed).
    static constexpr int32_t kErrorNotInstalled = 1;
    static constexpr int32_t kErrorPackNotWritten = 3;

    RunInstaller(EngineRun& run, LocalList& local) : m_run(run), m_local(local)
    {
        QOR_CHECK_THREAD(m_thread); // bound to the download thread
    }
    RunInstaller(const RunInstaller&) = delete;
    RunInstaller& operator=(const RunInstaller&) = delete;

    // Installed: in place, to be recorded (Record). InPack: added to its open pack; its record
    // waits until the pack is written. Failed: not installed. EndRun: the run must end at once.
    enum class Result { Installed, InPack, Failed, EndRun };
    // Installs the fetched copy at local (a file on disk) of record r.
    Result Install(const CFileDesc& r, const std::string& local);

    // Records what is installed now: the local record of r's name is replaced by r, or r is
    // kept for appending to the local list at the end of the run.
    void Record(const CFileDesc& r);

    // The end of a completed download: with every file arrived the packs are written, else
    // released; the local list gets the new records, the folders installed to are flushed,
    // and the list is written last. Sets the run's allOk when every file arrived, the error
    // number otherwise (or when the list cannot be written), and removes the fetched list.
    void Finish();

    // Closes every open pack without writing it; the files meant for them stay unrecorded.
    void ReleasePacks()
    {
        QOR_CHECK_THREAD(m_thread);
        m_packs.clear();
    }

private:
    Result InstallPlain(const CFileDesc& r, const std::string& local);
    Result InstallPacked(const CFileDesc& r, const std::string& local);
    // Writes every pack that received entries and records the files it now holds. A pack
    // that cannot be written fails the files meant for it.
    void WritePacks();

    struct OpenPack
    {
        PackHandle nZip; // null when the pack could not be opened
        std::string path;
        std::vector<CFileDesc> records; // files added to it, recorded once it is written
        int entries = 0;                // entries added (an empty file adds none)
    };

    EngineRun& m_run;
    LocalList& m_local;
    ThreadChecker m_thread;
    std::vector<OpenPack> m_packs;
};
