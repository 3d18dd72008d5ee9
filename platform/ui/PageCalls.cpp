/*
 * Runs a web view's page script functions through the engine's async JavaScript call and follows
 * each kept call until the page answers. Call makes a call at once or holds it in m_held, and
 * Flush later makes the held ones in order. Make numbers each kept call, records it in m_sent and
 * arms the overdue check. OnDone erases an answered entry or puts the call back on error, PageGone
 * puts back every entry still in m_sent, and OnOverdue ends the web process once the oldest entry
 * has waited kUnansweredS.
 */
#include "platform/ui/PageCalls.h"

#include <chrono>
#include <memory>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/sys/Diagnostics.h"
#include "platform/ui/TextEncoding.h"

namespace {

constexpr guint kUnansweredS = 10; // as long as the view lets a process not answer

} // namespace

// Heap state handed to the engine with one kept call; OnDone takes ownership and frees it, using
// number to find the call in m_sent.
struct PageCalls::Pending
{
    PageCalls* calls;
    unsigned number;
};

struct PageCalls::Glue
{
    static void OnDone(GObject* source, GAsyncResult* result, gpointer data);
    static gboolean OnOverdue(gpointer data);
};

PageCalls::PageCalls(void* web) : m_web(web), m_cancellable(g_cancellable_new())
{
}

PageCalls::~PageCalls()
{
    // The check goes first and the cancel next, so neither callback can reach this object
    // afterwards: OnDone then sees G_IO_ERROR_CANCELLED and returns before using calls.
    if (m_overdueSource)
        g_source_remove(m_overdueSource);
    g_cancellable_cancel(G_CANCELLABLE(m_cancellable));
    g_object_unref(m_cancellable);
}

bool PageCalls::Call(const std::string& function, const std::string& argument, bool ready)
{
    HeldCalls::Call call{function, argument, HeldCalls::Clock::now()};
    // A ready page with calls still held takes this one behind them, so calls reach the page in
    // the order they were asked for.
    if (ready && m_held.Empty()) {
        Make(call, true);
        return true;
    }
    HeldCalls::Call dropped;
    // Hold returns true when the held list was full and gave up one call, which it reports in
    // dropped.
    if (m_held.Hold(std::move(call), &dropped))
        Diagnostics::Printf("%s dropped: more than %zu held", dropped.function.c_str(), HeldCalls::kMax);
    Diagnostics::Printf("%s held until the page is ready (%zu held)", function.c_str(), m_held.Size());
    return false;
}

void PageCalls::CallOnce(const std::string& function, const std::string& argument)
{
    Make({function, argument, {}}, false);
}

void PageCalls::Make(const HeldCalls::Call& call, bool keep)
{
    // A kept call answers "done" once it has run, also when the function failed (that is the
    // page's own business): any error then means the page never ran it.
    std::string body = keep ? "try { " + call.function + "(argument); } catch (e) {} return 'done';"
                            : "return " + call.function + "(argument);";
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "argument", "s", TextEncoding::ToUtf8(call.argument).c_str());
    Pending* pending = nullptr;
    if (keep) {
        // Numbers only grow, so the first entry of m_sent is the oldest kept call not yet
        // answered.
        pending = new Pending{this, ++m_lastCall};
        m_sent[m_lastCall] = {call, g_get_monotonic_time()};
        // One check serves all kept calls: OnOverdue re-arms itself for whichever call is then the
        // oldest.
        if (!m_overdueSource)
            m_overdueSource = g_timeout_add_seconds(kUnansweredS, Glue::OnOverdue, this);
    }
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(m_web), body.c_str(), -1, g_variant_dict_end(&args), nullptr, nullptr,
        keep ? G_CANCELLABLE(m_cancellable) : nullptr, keep ? Glue::OnDone : nullptr,
        pending);
}

void PageCalls::Glue::OnDone(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                               result, &error))
        g_object_unref(value);
    // The destructor's cancel is the only cancellation of m_cancellable, so this error means the
    // PageCalls behind pending no longer exists.
    bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); // this object is gone
    bool unanswered = error != nullptr;                                  // the page went before it ran the call
    g_clear_error(&error);
    if (gone)
        return;
    PageCalls& calls = *pending->calls;
    auto it = calls.m_sent.find(pending->number);
    // Not found when PageGone has already put the call back; putting it back again here would hold
    // it twice.
    if (it == calls.m_sent.end())
        return;
    if (unanswered)
        calls.PutBack({it->second.call});
    calls.m_sent.erase(it);
}

void PageCalls::PutBack(std::vector<HeldCalls::Call> calls)
{
    std::vector<HeldCalls::Call> dropped;
    m_held.PutBack(std::move(calls), &dropped);
    for (const auto& call : dropped)
        Diagnostics::Printf("%s dropped: more than %zu held", call.function.c_str(), HeldCalls::kMax);
}

void PageCalls::PageGone()
{
    std::vector<HeldCalls::Call> unanswered;
    // The map runs in call-number order, so the calls go back in the order they were made.
    for (auto& [number, sent] : m_sent)
        unanswered.push_back(std::move(sent.call));
    m_sent.clear();
    if (!unanswered.empty())
        PutBack(std::move(unanswered));
}

gboolean PageCalls::Glue::OnOverdue(gpointer data)
{
    auto& calls = *static_cast<PageCalls*>(data);
    // Cleared first because returning G_SOURCE_REMOVE ends this source, and the destructor must
    // not remove it a second time.
    calls.m_overdueSource = 0;
    if (calls.m_sent.empty())
        return G_SOURCE_REMOVE;
    // Example: an oldest call made 4 s ago gives 10000 - 4000 = 6000 ms left, so the check re-arms
    // for 6000 ms.
    gint64 leftMs = kUnansweredS * 1000 - (g_get_monotonic_time() - calls.m_sent.begin()->second.atUs) / 1000;
    if (leftMs > 0) {
        calls.m_overdueSource =
            g_timeout_add(static_cast<guint>(leftMs), Glue::OnOverdue, data);
    } else {
        Diagnostics::Printf("web process has not answered a call for %u s: ended", kUnansweredS);
        webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(calls.m_web));
    }
    return G_SOURCE_REMOVE;
}

void PageCalls::Flush()
{
    if (m_held.Empty())
        return;
    auto now = HeldCalls::Clock::now();
    std::vector<HeldCalls::Call> stale;
    // TakeAll empties the held list: fresh calls come back in order, and those older than kMaxAge
    // go into stale.
    for (const auto& call : m_held.TakeAll(now, &stale)) {
        auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - call.since).count();
        Diagnostics::Printf("%s called with %zu bytes held %lld ms", call.function.c_str(), call.argument.size(),
                            static_cast<long long>(heldMs));
        Make(call, true);
    }
    for (const auto& call : stale)
        Diagnostics::Printf("%s dropped: held longer than %lld s", call.function.c_str(),
                            static_cast<long long>(HeldCalls::kMaxAge.count()));
}
