#pragma once
#include <string>

#include "tests/bench/MeasuredRun.h"

// The real updater program run as a new user runs it: from a program folder of its own
// (the updater, its pack passwords, config.ini with the update address, the local list when
// given) under the display of the environment, with a client that only notes the moment it
// is started. Measures the run from the fork to that moment (or to the updater's end when
// nothing is to be downloaded), its peak memory, and where the time went, read from the
// updater's diagnostics. Each run needs the environment to hold DISPLAY and a private
// XDG_RUNTIME_DIR (SetUpEnvironment).
class ProgramRun
{
public:
    // Milliseconds from the fork, in the order they follow each other.
    struct Timeline
    {
        double startup = 0;     // to the dialog's check (toolkit, window, settings)
        double list = 0;        // the list fetched and compared
        double handover = 0;    // the download thread started
        double transfer = 0;    // fetching, summed over the files
        double writing = 0;     // writing the fetched copies, with their flush
        double install = 0;     // putting them in place
        double finish = 0;      // the local list and the clean-up at the end of the run
        double pollWait = 0;    // until the dialog noticed the end and began to start the client
        double clientStart = 0; // starting the client
        double total = 0;
    };

    struct Result
    {
        MeasuredRun::Figures figures;
        Timeline timeline;
    };

    // updater: the QorUpdate binary; packs: packs.ini; work: a folder for the program folder.
    ProgramRun(std::string updater, std::string packs, std::string work);

    // Sets the process's environment for the runs: runtime is a private folder for the
    // window registry, so that other updaters on the machine do not meet this one. False
    // without a display.
    static bool SetUpEnvironment(const std::string& runtime);

    // One run against urlRoot, with a copy of localList as direvadir.list ("" for none). With
    // expectClient the run ends when the updater starts the client (the updater is killed
    // then); otherwise when the updater ends by itself.
    Result Run(const std::string& urlRoot, const std::string& localList, bool expectClient) const;

    // In the updater's diagnostics ("... QorUpdate-DEBUG: HH:MM:SS.mmm: text"), the time of the
    // first line whose text starts with prefix, in ms of the day (negative when none); text,
    // when given, gets that line's text, prefix included.
    static double FindLine(const std::string& log, const char* prefix, std::string* text = nullptr);

private:
    std::string m_updater;
    std::string m_packs;
    std::string m_work;
};
