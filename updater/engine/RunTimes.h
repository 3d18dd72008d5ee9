#pragma once
#include <chrono>
#include <string>

// Where a download run's time goes, summed over its files: fetching, writing the fetched
// copies to disk with their flush, putting them in place, and the end of the run (packs,
// local list, clean-up). The engine writes Text() to the diagnostics when a run ends, so
// that a slow step can be found in the field and by the benchmark. Used by one thread at a
// time: its run's (EngineRun), the caller's while checking, then the download thread.
class RunTimes
{
public:
    enum Step { kTransfer, kWriting, kInstall, kFinish, kStepCount };

    // Forgets the sums; the first Lap counts from now.
    void Start();
    // Adds the time since the last Start or Lap to step.
    void Lap(Step step);
    // Since Start, in milliseconds.
    long long TotalMs() const;
    // "transfer 412 ms, writing and syncing 180 ms, install 3 ms, finish 9 ms"
    std::string Text() const;

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_start{};
    Clock::time_point m_last{};
    Clock::duration m_steps[kStepCount]{};
};
