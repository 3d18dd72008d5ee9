/*
 * Keeps time sums per step with a steady clock. Start resets the sums and sets the mark to now.
 * Each Lap charges the time since the mark to one step and moves the mark. Text prints the four
 * sums in whole milliseconds.
 */
#include "updater/engine/RunTimes.h"

#include <cstdio>

namespace {

long long Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

void RunTimes::Start()
{
    m_start = m_last = Clock::now();
    for (Clock::duration& d : m_steps)
        d = Clock::duration::zero();
}

void RunTimes::Lap(Step step)
{
    const Clock::time_point now = Clock::now();
    // Each step's sum grows by the interval that ends with its own Lap, so the steps never count
    // the same time twice.
    m_steps[step] += now - m_last;
    m_last = now;
}

long long RunTimes::TotalMs() const
{
    return Ms(Clock::now() - m_start);
}

std::string RunTimes::Text() const
{
    char text[160];
    std::snprintf(text, sizeof text, "transfer %lld ms, writing and syncing %lld ms, install %lld ms, finish %lld ms",
                  Ms(m_steps[kTransfer]), Ms(m_steps[kWriting]), Ms(m_steps[kInstall]), Ms(m_steps[kFinish]));
    return text;
}
