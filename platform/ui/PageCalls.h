#pragma once
#include <map>
#include <string>

#include "platform/ui/HeldCalls.h"

// The calls a web view makes of its page's script functions (scanned codes for hello), for
// CHtmlView only. Made at once when the page is ready, else held (HeldCalls) and made in
// order once it is. A made call is kept until the page has run it, and is held again when
// the page goes first; one not run within 10 s means the page's process does not answer
// (the engine does not watch a page that is not shown): that process is ended, and the view
// recovers as after a crash. UI thread only.
class PageCalls
{
public:
    // web: the view's engine view, untyped (no header names a toolkit type); it outlives
    // this object.
    explicit PageCalls(void* web);
    ~PageCalls(); // no answer reaches this object afterwards
    PageCalls(const PageCalls&) = delete;
    PageCalls& operator=(const PageCalls&) = delete;

    // Calls function(argument) in the page now when ready (and nothing is held), else holds
    // it (a diagnostic line). True when called now.
    bool Call(const std::string& function, const std::string& argument, bool ready);
    // Calls now, not kept: a call of the view's own (the page replacing itself).
    void CallOnce(const std::string& function, const std::string& argument);
    // The page is ready: the held calls, in order; stale ones are dropped (a line each).
    void Flush();
    // The page's process ended: the calls it did not run are held again.
    void PageGone();

private:
    struct Sent
    {
        HeldCalls::Call call;
        long long atUs; // monotonic time when made
    };
    struct Pending;
    struct Glue; // the engine's callbacks

    void Make(const HeldCalls::Call& call, bool keep);
    void PutBack(std::vector<HeldCalls::Call> calls);

    void* m_web;
    void* m_cancellable; // cancelled by the destructor
    HeldCalls m_held;
    std::map<unsigned, Sent> m_sent;
    unsigned m_lastCall = 0;
    unsigned m_overdueSource = 0; // the check of the oldest call not run yet, 0 for none
};
