/*
 * Keeps held calls in a deque ordered by time of coming: Hold appends and trims the front, PutBack
 * inserts by time and then trims, and TakeAll empties the deque, splitting stale calls from due
 * ones.
 */
#include "platform/ui/HeldCalls.h"

#include <algorithm>

bool HeldCalls::Hold(Call call, Call* dropped)
{
    bool full = m_calls.size() >= kMax;
    if (full) {
        *dropped = std::move(m_calls.front());
        m_calls.pop_front();
    }
    m_calls.push_back(std::move(call));
    return full;
}

void HeldCalls::PutBack(std::vector<Call> calls, std::vector<Call>* dropped)
{
    // Each goes where it came in time, since calls come back one by one in any order.
    for (Call& call : calls) {
        // upper_bound places a call after every held call with the same time, so calls with equal
        // times keep the order in which they came back.
        auto at = std::upper_bound(m_calls.begin(), m_calls.end(), call.since,
                                   [](Clock::time_point since, const Call& held) { return since < held.since; });
        m_calls.insert(at, std::move(call));
    }
    // Trimming after all inserts drops the oldest by time, whether held or put back.
    while (m_calls.size() > kMax) {
        dropped->push_back(std::move(m_calls.front()));
        m_calls.pop_front();
    }
}

std::vector<HeldCalls::Call> HeldCalls::TakeAll(Clock::time_point now, std::vector<Call>* stale)
{
    std::vector<Call> due;
    for (Call& call : m_calls)
        (now - call.since > kMaxAge ? *stale : due).push_back(std::move(call));
    m_calls.clear();
    return due;
}
