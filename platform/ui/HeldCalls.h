#pragma once
#include <chrono>
#include <deque>
#include <string>
#include <vector>

// Calls of a page's script function that wait until the page can take them (it is loading,
// not answering or restarting), in the order they came. A bounded queue: at most kMax calls,
// the oldest going first when it is full; a call held longer than kMaxAge is stale and is
// not made. Plain data, no toolkit: the web view (UI thread) owns one and does the calling.
class HeldCalls
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMax = 16;
    static constexpr std::chrono::seconds kMaxAge{30};

    struct Call
    {
        std::string function;
        std::string argument;
        Clock::time_point since; // when it came
    };

    // Holds call after those held. True when the queue was full and its oldest call went
    // into *dropped to make room.
    bool Hold(Call call, Call* dropped);
    // Puts calls that were made but never answered (their page went) back among those held,
    // each in the place of its time of coming; the bound holds, the oldest going first into
    // *dropped.
    void PutBack(std::vector<Call> calls, std::vector<Call>* dropped);
    // Takes every held call, in order: those to make now, and those older than kMaxAge at
    // now into *stale.
    std::vector<Call> TakeAll(Clock::time_point now, std::vector<Call>* stale);
    bool Empty() const { return m_calls.empty(); }
    size_t Size() const { return m_calls.size(); }

private:
    std::deque<Call> m_calls;
};
