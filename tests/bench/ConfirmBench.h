#pragma once
#include <string>

// The benchmark's section for the install after the user's consent: the real updater, with
// the stand-in client (which agrees at once and confirms once it runs), installs a release of
// 40 files of 1 MiB held back until the consent, each replacing a file of the release in
// place. Measured from the updater's diagnostics, per round: the time from the answer to the
// new client's confirmation, and the part of it spent keeping the replaced files for a
// rollback (their removal comes after the confirmation, while the new client runs, and is
// printed apart). Without that backup the install would take the rest; the target: the
// backup adds less than 10 % to it.
class ConfirmBench
{
public:
    // updater, packs: the built QorUpdate and packs.ini; client: the stand-in client; folder:
    // an empty folder for the data. Needs a display and a private XDG_RUNTIME_DIR
    // (ProgramRun::SetUpEnvironment). True when every round succeeded and the target was met.
    static bool Run(const std::string& updater, const std::string& packs, const std::string& client,
                    const std::string& folder, int rounds);
};
