#pragma once

// Lines of the engine's diagnostics that tests and the benchmark look for: one text for the
// code that writes them and the programs that read them.
struct EngineLog
{
    // Followed by "<n> ms": the list check ended with the list read, or without it.
    static constexpr const char* kListFetched = "list fetched in ";
    static constexpr const char* kListNotHad = "list not had in ";
    // Followed by "<n> ms: " and the run's phases (RunTimes::Text).
    static constexpr const char* kRunEnded = "run ended in ";
    // Part of the line refusing a list older than the newest one accepted.
    static constexpr const char* kOlderThanAccepted = "before the newest one accepted";
    // Between the target of a file that cannot be installed and the reason: "cannot put
    // <target> in place: <reason>".
    static constexpr const char* kNotInPlace = " in place: ";
};
