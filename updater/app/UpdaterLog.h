#pragma once

// Lines of the updater's diagnostics that tests and the benchmark look for: one text for the
// code that writes them and the programs that read them. Each is the start of its line.
struct UpdaterLog
{
    // Followed by the configuration file read at start.
    static constexpr const char* kConfig = "config: ";
    // Followed by the path of the client program started after a run.
    static constexpr const char* kModule = "module: ";
    // The user agreed to install now.
    static constexpr const char* kAgreed = "the user agreed: the update is installed";
    // Followed by "<n> ms": the time it took to keep what the held-back files replace.
    static constexpr const char* kKept = "what the update replaces is kept: ";
    // The new client confirmed; then, followed by "<n> ms", its backup was removed.
    static constexpr const char* kConfirmed = "the new client confirmed that it runs";
    static constexpr const char* kBackupRemoved = "the backup of the earlier release is removed in ";
    // Followed by why.
    static constexpr const char* kRollback = "rollback: ";
};
