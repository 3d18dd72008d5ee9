// Dialogs on a display (run under xvfb-run; ctest label "display"): dialogs built from the
// test resources, their layout in pixels, the order of OnInitDialog and showing, timers,
// messages from other threads, WM_QUIT, the context menu, controls and closing.
//
// The program's entry is the layer's own (tests/fixtures/UiTestMain.cpp): the tests run on the
// UI thread, as a program's dialog would run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/CButton.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CProgressCtrl.h"
#include "platform/ui/CStatic.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/MessageLoop.h"
#include "tests/fixtures/WidgetProbe.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr UINT kDialog = 900; // res/dialogs/900.ui
constexpr UINT kInnerDialog = 901;
constexpr UINT kBrokenDialog = 902;
// WidgetProbe finds windows by caption, so these strings are how each probe call reaches the
// toolkit window of a dialog.
constexpr const char* kCaption = "QorUiTest";
constexpr const char* kInnerCaption = "QorUiInner";

constexpr UINT_PTR kGuardTimer = 999; // ends a dialog that a broken layer would keep open
constexpr UINT_PTR kShownTimer = 998; // polls until the dialog is shown and laid out
// Private messages above WM_USER, each routed to Record. Tests use kMsgA as the signal to end the
// dialog and kMsgB/kMsgC as the payload to check.
constexpr UINT kMsgA = WM_USER + 1;
constexpr UINT kMsgB = WM_USER + 2;
constexpr UINT kMsgC = WM_USER + 3;

// One entry per recorded message. onUiThread is taken when the handler runs, so thread tests can
// check where the message was delivered.
struct Received
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool onUiThread;
};

// A test dialog whose steps are set by each test; it records what reaches it.
class TestDialog : public CDialog
{
public:
    // The inner-dialog quit test passes the outer dialog as parent; every other test uses a
    // top-level kDialog.
    explicit TestDialog(UINT id = kDialog, CWnd* parent = nullptr) : CDialog(id, parent) {}

    // Each callback starts empty and is checked before it is called.
    std::function<void(TestDialog&)> onInit;
    std::function<void(TestDialog&)> whenShown; // once the dialog is on screen, laid out
    std::function<void(TestDialog&, UINT_PTR)> onTimer;
    // For kMsgA/B/C, WM_COMMAND and WM_SYSCOMMAND, after recording; returns the result.
    std::function<LRESULT(TestDialog&, const Received&)> onMessage;

    // These are not reset between DoModal calls: a second run on the same object adds to them,
    // which is why the stale-message test expects destroyCount 2.
    std::vector<Received> received;
    int destroyCount = 0;
    // Set only by the guard timer, which ends the dialog with -2. Tests assert it is false to tell
    // a real end from the guard's.
    bool timedOut = false;

    // The base OnInitDialog runs first, so the window and its controls exist before the timers are
    // set and onInit runs. onInit may therefore call SetTimer, GetDlgItem or EndDialog.
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // After 5000 ms the dialog ends no matter what, so a layer that never delivers the
        // expected event fails the test instead of hanging it.
        SetTimer(kGuardTimer, 5000);
        // Polling starts only when there is a whenShown to call; OnTimerMessage calls whenShown
        // without checking it.
        if (whenShown)
            SetTimer(kShownTimer, 20);
        if (onInit)
            onInit(*this);
        return TRUE;
    }

    // Reads the live window text, so after SetWindowText the probes in OnTimerMessage follow the
    // new caption.
    const std::string Caption() const { return GetWindowText(); }

protected:
    // The entries chain to CDialog::messageMap, so messages not listed here get the base dialog's
    // handling.
    const AFX_MSGMAP* GetMessageMap() const override { return &messageMap; }
    static const AFX_MSGMAP messageMap;
    static const AFX_MSGMAP_ENTRY entries[];

    // The guard timer wins over everything else. The shown timer is consumed here and never
    // reaches onTimer; every other id goes to onTimer.
    LRESULT OnTimerMessage(WPARAM id, LPARAM)
    {
        if (id == kGuardTimer) {
            timedOut = true;
            EndDialog(-2);
        } else if (id == kShownTimer) {
            int width = 0, height = 0;
            // Being mapped is not enough: the client size must also be readable, so whenShown sees
            // a window that is laid out.
            if (WidgetProbe::IsMapped(Caption()) && WidgetProbe::ClientSize(Caption(), width, height)) {
                // Killed before whenShown runs, because whenShown may run a nested modal loop (an
                // inner dialog or a MessageBox). Without this, that loop would keep dispatching
                // this timer and re-enter whenShown.
                KillTimer(kShownTimer);
                whenShown(*this);
            }
        } else if (onTimer) {
            onTimer(*this, id);
        }
        return 0;
    }
    // Counts WM_DESTROY; the lifecycle tests expect exactly one per window that was created.
    LRESULT OnDestroyMessage(WPARAM, LPARAM)
    {
        ++destroyCount;
        return 0;
    }
    // The message is recorded before onMessage runs, so it is in received even when the handler
    // ends the dialog. With no onMessage it goes to DefWindowProc; in the button, close and Escape
    // tests, which set none, that default handling ends the dialog.
    LRESULT Record(UINT message, WPARAM wParam, LPARAM lParam)
    {
        Received r{message, wParam, lParam, MessageLoop::IsUiThread()};
        received.push_back(r);
        if (onMessage)
            return onMessage(*this, r);
        return DefWindowProc(message, wParam, lParam);
    }
    LRESULT OnA(WPARAM w, LPARAM l) { return Record(kMsgA, w, l); }
    LRESULT OnB(WPARAM w, LPARAM l) { return Record(kMsgB, w, l); }
    LRESULT OnC(WPARAM w, LPARAM l) { return Record(kMsgC, w, l); }
    LRESULT OnCommand(WPARAM w, LPARAM l) { return Record(WM_COMMAND, w, l); }
    LRESULT OnSysCommand(WPARAM w, LPARAM l) { return Record(WM_SYSCOMMAND, w, l); }
    LRESULT OnClose(WPARAM w, LPARAM l) { return Record(WM_CLOSE, w, l); }
};

// Each handler is listed once. The zero entry ends the table, and a lookup stops there.
const AFX_MSGMAP_ENTRY TestDialog::entries[] = {
    {WM_TIMER, 0, ON_MESSAGE_HANDLER(&TestDialog::OnTimerMessage)},
    {WM_DESTROY, 0, ON_MESSAGE_HANDLER(&TestDialog::OnDestroyMessage)},
    {kMsgA, 0, ON_MESSAGE_HANDLER(&TestDialog::OnA)},
    {kMsgB, 0, ON_MESSAGE_HANDLER(&TestDialog::OnB)},
    {kMsgC, 0, ON_MESSAGE_HANDLER(&TestDialog::OnC)},
    {WM_COMMAND, 0, ON_MESSAGE_HANDLER(&TestDialog::OnCommand)},
    {WM_SYSCOMMAND, 0, ON_MESSAGE_HANDLER(&TestDialog::OnSysCommand)},
    {WM_CLOSE, 0, ON_MESSAGE_HANDLER(&TestDialog::OnClose)},
    {0, 0, nullptr},
};
const AFX_MSGMAP TestDialog::messageMap = {&CDialog::messageMap, entries};

// A helper thread that the test can give up on: a layer that never answers must fail the
// test, not hang it.
class Helper
{
public:
    // The thread starts in the constructor. m_done is declared before m_thread, so the flag is
    // built before the thread can set it.
    explicit Helper(std::function<void()> work)
        : m_thread([this, work = std::move(work)] {
              work();
              m_done = true;
          })
    {
    }
    // A joinable std::thread destroyed unjoined ends the program, so the destructor always joins
    // or detaches through Finish.
    ~Helper() { Finish(); }
    // True when the work ended; otherwise the thread is left behind.
    bool Finish()
    {
        // On a second call the thread was already joined or detached, so the stored result is
        // returned.
        if (!m_thread.joinable())
            return m_done;
        // Polls every 5 ms for at most 3 s, enough for any helper here to finish unless the layer
        // stops answering.
        auto until = Clock::now() + 3s;
        while (!m_done && Clock::now() < until)
            std::this_thread::sleep_for(5ms);
        if (m_done)
            m_thread.join();
        else
            m_thread.detach();
        return m_done;
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Posts WM_QUIT after a while unless cancelled: bounds a loop that should end by itself.
class QuitLater
{
public:
    // Waits up to after, then posts WM_QUIT with code 77 unless the destructor cancels first. 77
    // differs from the codes the tests expect (0 and 3), so a stray quit from this bound shows.
    explicit QuitLater(std::chrono::milliseconds after)
        : m_thread([this, after] {
              std::unique_lock<std::mutex> lock(m_mutex);
              // The predicate guards against spurious wakeups and against a cancel that came
              // before the wait began. The call returns false only on a timeout with no cancel.
              if (!m_cancel.wait_for(lock, after, [this] { return m_cancelled; })) {
                  m_fired = true;
                  MessageLoop::PostQuit(77);
              }
          })
    {
    }
    // The flag is set under the mutex before notify, so the thread cannot check the predicate and
    // miss the cancel. The join keeps the thread from outliving the members it uses.
    ~QuitLater()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
        }
        m_cancel.notify_all();
        m_thread.join();
    }
    bool Fired() const { return m_fired; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cancel;
    bool m_cancelled = false;
    std::atomic<bool> m_fired{false};
    // Declared last, so the mutex, condition variable and flags exist before the thread runs.
    std::thread m_thread;
};

TEST(DialogLayout, ControlsSitAtTheirDialogUnitPositionsInPixels)
{
    TestDialog dialog;
    ProbeRect label, bar, button;
    int clientWidth = 0, clientHeight = 0, alphabetWidth = 0, lineHeight = 0;
    // These start as the opposite of the expected values, so a whenShown that never runs fails the
    // checks.
    bool hiddenButtonShown = true, resizable = true;
    dialog.whenShown = [&](TestDialog& d) {
        EXPECT_TRUE(WidgetProbe::ControlRect(kCaption, 1001, label));
        EXPECT_TRUE(WidgetProbe::ControlRect(kCaption, 1000, bar));
        EXPECT_TRUE(WidgetProbe::ControlRect(kCaption, 1003, button));
        EXPECT_TRUE(WidgetProbe::ClientSize(kCaption, clientWidth, clientHeight));
        // The font the label draws with, measured by the toolkit on the label itself.
        EXPECT_TRUE(WidgetProbe::TextExtent(kCaption, 1001, alphabetWidth, lineHeight));
        hiddenButtonShown = WidgetProbe::ControlVisible(kCaption, 1002);
        resizable = WidgetProbe::IsResizable(kCaption);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_FALSE(dialog.timedOut);

    // Pixels are worked out here from the label's measured font, by the same dialog-unit
    // conversion the positions are checked against.
    DialogUnits units(DialogUnits::AverageCharWidth(alphabetWidth), lineHeight);
    // "Sans 9" on a 96 dpi screen: a few pixels per character, a line of a dozen or so.
    EXPECT_GE(units.AvgCharWidth(), 4);
    EXPECT_LE(units.AvgCharWidth(), 12);
    EXPECT_GE(units.CharHeight(), 9);
    EXPECT_LE(units.CharHeight(), 30);

    // X and width convert with ToPixelsX, y and height with ToPixelsY. The label at (7, 9), sized
    // 153 by 8 dialog units, must land on exactly those pixel values.
    auto expectAt = [&](const ProbeRect& r, int x, int y, int w, int h, const char* what) {
        EXPECT_EQ(r.x, units.ToPixelsX(x)) << what;
        EXPECT_EQ(r.y, units.ToPixelsY(y)) << what;
        EXPECT_EQ(r.width, units.ToPixelsX(w)) << what;
        EXPECT_EQ(r.height, units.ToPixelsY(h)) << what;
    };
    expectAt(label, 7, 9, 153, 8, "static 1001");
    expectAt(bar, 7, 23, 153, 9, "progress 1000");
    expectAt(button, 127, 30, 37, 13, "button 1003");
    EXPECT_EQ(clientWidth, units.ToPixelsX(167));
    EXPECT_EQ(clientHeight, units.ToPixelsY(43));
    // Control 1002 exists in the resource but must not be visible.
    EXPECT_FALSE(hiddenButtonShown);
    EXPECT_FALSE(resizable);
}

TEST(DialogLayout, GtkDialogResourceWithItsControlsInsideTheContentArea)
{
    TestDialog dialog(kInnerDialog);
    ProbeRect ok;
    int alphabetWidth = 0, lineHeight = 0;
    dialog.whenShown = [&](TestDialog&) {
        EXPECT_TRUE(WidgetProbe::ControlRect(kInnerCaption, IDOK, ok));
        EXPECT_TRUE(WidgetProbe::TextExtent(kInnerCaption, IDOK, alphabetWidth, lineHeight));
        // No onMessage is set, so the default handling of the recorded WM_COMMAND is what makes
        // DoModal return IDOK.
        EXPECT_TRUE(WidgetProbe::ClickButton(kInnerCaption, IDOK)); // OnOK by default
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_FALSE(dialog.timedOut);
    DialogUnits units(DialogUnits::AverageCharWidth(alphabetWidth), lineHeight);
    EXPECT_EQ(ok.x, units.ToPixelsX(50));
    EXPECT_EQ(ok.y, units.ToPixelsY(8));
    EXPECT_EQ(ok.width, units.ToPixelsX(40));
    EXPECT_EQ(ok.height, units.ToPixelsY(14));
    // The click yields exactly one WM_COMMAND, with IDOK in wParam.
    ASSERT_EQ(dialog.received.size(), 1u);
    EXPECT_EQ(dialog.received[0].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(dialog.received[0].wParam, static_cast<WPARAM>(IDOK));
}

TEST(DialogLifecycle, InitDialogRunsBeforeTheWindowIsShownAndDestroyFollowsTheEnd)
{
    TestDialog dialog;
    // mappedInInit starts true, so only an observed unmapped window passes.
    bool existedInInit = false, mappedInInit = true, controlInInit = false, mappedLater = false;
    std::string captionInInit;
    dialog.onInit = [&](TestDialog& d) {
        existedInInit = WidgetProbe::WindowExists(kCaption);
        mappedInInit = WidgetProbe::IsMapped(kCaption);
        controlInInit = d.GetDlgItem(1001) != nullptr;
        captionInInit = d.GetWindowText();
        EXPECT_NE(d.GetSafeHwnd(), nullptr);
        EXPECT_EQ(CWnd::FromHandle(d.GetSafeHwnd()), &d);
        // "#32770" is the class name a dialog reports while its window lives; after the end it is
        // empty (see the check below).
        EXPECT_EQ(d.GetClassName(), "#32770");
    };
    dialog.whenShown = [&](TestDialog& d) {
        mappedLater = true;
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_FALSE(dialog.timedOut);
    EXPECT_TRUE(existedInInit);
    EXPECT_FALSE(mappedInInit);
    EXPECT_TRUE(controlInInit);
    EXPECT_EQ(captionInInit, kCaption);
    EXPECT_TRUE(mappedLater);

    // DoModal destroyed the window: WM_DESTROY once, no toolkit window, no handle.
    EXPECT_EQ(dialog.destroyCount, 1);
    EXPECT_FALSE(WidgetProbe::WindowExists(kCaption));
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dialog.GetDlgItem(1001), nullptr);
    EXPECT_EQ(dialog.GetClassName(), "");
}

// EndDialog before the first show: DoModal returns the code without mapping the window, yet
// WM_DESTROY still comes once.
TEST(DialogLifecycle, EndDialogInsideInitDialogNeverShowsTheWindow)
{
    TestDialog dialog;
    bool shown = false;
    dialog.onInit = [](TestDialog& d) { d.EndDialog(42); };
    dialog.whenShown = [&](TestDialog&) { shown = true; };
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_FALSE(shown);
    EXPECT_EQ(dialog.destroyCount, 1);
    EXPECT_FALSE(WidgetProbe::WindowExists(kCaption));
}

// No EndDialog code was given, so DoModal reports IDCANCEL. timedOut being false shows that the
// destroy, not the guard, ended it.
TEST(DialogLifecycle, DestroyWindowInsideTheLoopEndsDoModal)
{
    TestDialog dialog;
    dialog.whenShown = [](TestDialog& d) { d.DestroyWindow(); };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(dialog.timedOut);
    EXPECT_EQ(dialog.destroyCount, 1);
}

// Neither resource produces a window, so there is no WM_DESTROY and no handle. -1 tells this case
// apart from any code a dialog can end with.
TEST(DialogLifecycle, MissingOrUnusableResourceGivesMinusOne)
{
    TestDialog missing(12345);
    EXPECT_EQ(missing.DoModal(), -1);
    TestDialog broken(kBrokenDialog); // a window but no GtkFixed for controls
    EXPECT_EQ(broken.DoModal(), -1);
    EXPECT_FALSE(WidgetProbe::WindowExists("QorUiBroken"));
    EXPECT_EQ(broken.destroyCount, 0);
    EXPECT_EQ(broken.GetSafeHwnd(), nullptr);
}

// Ending the window held in m_pMainWnd clears that pointer and posts WM_QUIT with 0.
TEST(DialogLifecycle, DestroyingTheMainWindowEndsTheApplicationLoop)
{
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    TestDialog dialog;
    app->m_pMainWnd = &dialog;
    dialog.whenShown = [](TestDialog& d) { d.EndDialog(IDOK); };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(app->m_pMainWnd, nullptr);

    QuitLater bound(3s);
    // RunApp must return on that quit. bound.Fired() being false shows it was not the 3 s
    // fallback.
    MessageLoop::RunApp(); // takes the WM_QUIT that the main window's end posted
    EXPECT_FALSE(bound.Fired());
    EXPECT_EQ(MessageLoop::QuitCode(), 0);
}

TEST(DialogTimers, TimerFiresWithItsIdUntilKilled)
{
    TestDialog dialog;
    int fires7 = 0;
    BOOL secondKill = TRUE;
    dialog.onInit = [](TestDialog& d) {
        // SetTimer returns the id it was given. Calling it again with the same id must not leave
        // two timers, or fires7 would pass 3 too early.
        EXPECT_EQ(d.SetTimer(7, 20), 7u);
        EXPECT_EQ(d.SetTimer(7, 20), 7u); // setting the id again replaces the timer
    };
    dialog.onTimer = [&](TestDialog& d, UINT_PTR id) {
        if (id == 7 && ++fires7 == 3) {
            EXPECT_TRUE(d.KillTimer(7));
            secondKill = d.KillTimer(7);
            // Timer 7 ran every 20 ms, so in 300 ms a timer that was not killed would fire many
            // more times and push fires7 past 3.
            d.SetTimer(8, 300); // long enough for a timer that was not killed to show
        } else if (id == 8) {
            d.EndDialog(IDOK);
        }
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_FALSE(dialog.timedOut);
    EXPECT_EQ(fires7, 3);
    EXPECT_FALSE(secondKill);
}

// The first window goes with timer 5 still set. The second dialog keeps the loop alive for about
// twenty of its periods, so any leftover tick would raise ticks.
TEST(DialogTimers, TimersStopWhenTheWindowGoes)
{
    TestDialog first;
    int ticks = 0;
    first.onInit = [](TestDialog& d) { d.SetTimer(5, 10); };
    first.onTimer = [&](TestDialog& d, UINT_PTR id) {
        if (id == 5 && ++ticks == 2)
            d.EndDialog(IDOK); // timer 5 still set when the window goes
    };
    EXPECT_EQ(first.DoModal(), IDOK);
    int ticksAtEnd = ticks;

    TestDialog second; // keeps the loop running for a while
    second.onInit = [](TestDialog& d) { d.SetTimer(1, 200); };
    second.onTimer = [](TestDialog& d, UINT_PTR) { d.EndDialog(IDOK); };
    EXPECT_EQ(second.DoModal(), IDOK);
    EXPECT_EQ(ticks, ticksAtEnd);
    // The window that owned timer 5 is gone, so there is nothing to kill.
    EXPECT_FALSE(first.KillTimer(5));
}

TEST(DialogThreads, PostMessageFromAnotherThreadArrivesOnTheUiThreadInOrder)
{
    TestDialog dialog;
    std::unique_ptr<Helper> poster;
    std::atomic<int> postsAccepted{0};
    // Posting starts in onInit, before the window is shown, so the messages queue before and
    // during the show.
    dialog.onInit = [&](TestDialog& d) {
        poster = std::make_unique<Helper>([&d, &postsAccepted] {
            for (int i = 1; i <= 50; ++i)
                postsAccepted += d.PostMessage(kMsgB, static_cast<WPARAM>(i), -i);
            postsAccepted += d.PostMessage(kMsgA, 42, 7);
        });
    };
    dialog.onMessage = [](TestDialog& d, const Received& r) -> LRESULT {
        if (r.message == kMsgA)
            d.EndDialog(IDOK);
        return 0;
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Joined before its counters are read. A false result means the worker was still blocked after
    // 3 s.
    ASSERT_TRUE(poster->Finish());
    ASSERT_FALSE(dialog.timedOut);
    EXPECT_EQ(postsAccepted, 51);
    ASSERT_EQ(dialog.received.size(), 51u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(dialog.received[i].message, kMsgB);
        EXPECT_EQ(dialog.received[i].wParam, static_cast<WPARAM>(i + 1));
        EXPECT_EQ(dialog.received[i].lParam, -(i + 1));
        EXPECT_TRUE(dialog.received[i].onUiThread);
    }
    EXPECT_EQ(dialog.received[50].message, kMsgA);
    EXPECT_EQ(dialog.received[50].wParam, 42u);
    EXPECT_EQ(dialog.received[50].lParam, 7);
    EXPECT_TRUE(dialog.received[50].onUiThread);
}

TEST(DialogThreads, SendMessageFromAnotherThreadWaitsForTheResult)
{
    TestDialog dialog;
    std::unique_ptr<Helper> sender;
    std::atomic<bool> handlerFinished{false};
    std::atomic<bool> finishedBeforeReturn{false};
    std::atomic<LRESULT> result{0};
    dialog.whenShown = [&](TestDialog& d) {
        sender = std::make_unique<Helper>([&] {
            // The handler sleeps 100 ms before returning 20 * 2 + 1 = 41. handlerFinished being
            // true when the send returns proves the sender waited for the result.
            result = d.SendMessage(kMsgC, 20, 0);
            finishedBeforeReturn = handlerFinished.load();
            // Posted only after the send returned, so the dialog ends after kMsgC was handled.
            d.PostMessage(kMsgA);
        });
    };
    dialog.onMessage = [&](TestDialog& d, const Received& r) -> LRESULT {
        if (r.message == kMsgA) {
            d.EndDialog(IDOK);
            return 0;
        }
        std::this_thread::sleep_for(100ms); // the sender must still be waiting
        handlerFinished = true;
        return static_cast<LRESULT>(r.wParam) * 2 + 1;
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_TRUE(sender->Finish());
    ASSERT_FALSE(dialog.timedOut);
    EXPECT_EQ(result, 41);
    EXPECT_TRUE(finishedBeforeReturn);
    ASSERT_GE(dialog.received.size(), 1u);
    EXPECT_EQ(dialog.received[0].message, kMsgC);
    EXPECT_TRUE(dialog.received[0].onUiThread);

    // The window is gone: a send from a thread gives 0 at once, a post is refused.
    LRESULT late = -1;
    // Run from a thread: a send to a window that is gone must return 0 at once, not wait.
    Helper lateSender([&] { late = dialog.SendMessage(kMsgC, 20, 0); });
    ASSERT_TRUE(lateSender.Finish());
    EXPECT_EQ(late, 0);
    EXPECT_FALSE(dialog.PostMessage(kMsgA));
}

// Typed work from another thread: a posted task keeps its place among posted messages, a
// sent one is waited for; both run on the UI thread and only while the window lives.
TEST(DialogThreads, TasksRunOnTheUiThreadInTheirTurn)
{
    TestDialog dialog;
    std::unique_ptr<Helper> worker;
    // Touched only by UI-thread callbacks, so it needs no lock.
    std::vector<std::string> order; // UI thread only
    std::atomic<bool> tasksOnUi{true}, sentRan{false}, returnedAfterRun{false}, sendResult{false};
    dialog.whenShown = [&](TestDialog& d) {
        worker = std::make_unique<Helper>([&] {
            d.PostMessage(kMsgB, 1);
            d.PostTask([&] {
                tasksOnUi = tasksOnUi && MessageLoop::IsUiThread();
                order.push_back("posted task");
            });
            d.PostMessage(kMsgB, 2);
            // The sent task is not added to order. Its place is checked through returnedAfterRun,
            // which is true only if SendTask returned after the task ran.
            sendResult = d.SendTask([&] {
                std::this_thread::sleep_for(50ms); // the sender must still be waiting
                tasksOnUi = tasksOnUi && MessageLoop::IsUiThread();
                sentRan = true;
            });
            returnedAfterRun = sentRan.load();
            d.PostMessage(kMsgA);
        });
    };
    dialog.onMessage = [&](TestDialog& d, const Received& r) -> LRESULT {
        if (r.message == kMsgA)
            d.EndDialog(IDOK);
        else
            order.push_back("message " + std::to_string(r.wParam));
        return 0;
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_TRUE(worker->Finish());
    ASSERT_FALSE(dialog.timedOut);
    // The posted task sits between the two posted messages, as it was posted.
    EXPECT_EQ(order, (std::vector<std::string>{"message 1", "posted task", "message 2"}));
    EXPECT_TRUE(tasksOnUi);
    EXPECT_TRUE(sendResult);
    EXPECT_TRUE(returnedAfterRun);

    // The window is gone: neither kind runs, and the sender is not left waiting.
    bool lateRan = false;
    BOOL lateSent = TRUE;
    // A late SendTask must return FALSE rather than block; Finish would fail after 3 s if it
    // blocked.
    Helper lateSender([&] { lateSent = dialog.SendTask([&] { lateRan = true; }); });
    ASSERT_TRUE(lateSender.Finish());
    EXPECT_FALSE(lateSent);
    EXPECT_FALSE(dialog.PostTask([&] { lateRan = true; }));
    EXPECT_FALSE(lateRan);
}

TEST(DialogThreads, MessagesQueuedForAWindowThatWentAreDropped)
{
    TestDialog dialog;
    bool staleTaskRan = false;
    // The message and task go into the queue, then EndDialog ends this window before either is
    // dispatched.
    dialog.onInit = [&](TestDialog& d) {
        d.PostMessage(kMsgB, 1); // still queued when the window goes
        d.PostTask([&] { staleTaskRan = true; });
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The same object makes a new window; the old window's message must not reach it.
    dialog.onInit = [](TestDialog& d) { d.SetTimer(1, 200); };
    dialog.onTimer = [](TestDialog& d, UINT_PTR) { d.EndDialog(IDCANCEL); };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Nothing reached the second window: the stale kMsgB would have been recorded, and the stale
    // task would have set staleTaskRan.
    EXPECT_TRUE(dialog.received.empty());
    EXPECT_FALSE(staleTaskRan);
    EXPECT_EQ(dialog.destroyCount, 2);
}

TEST(DialogQuit, WmQuitEndsTheModalLoopsAndThenTheApplicationLoop)
{
    TestDialog outer;
    intptr_t innerResult = 0;
    bool innerReturnedInsideOuter = false;
    // The inner DoModal runs nested inside the outer dialog's timer handler. This works because
    // the shown timer was killed before whenShown was called.
    outer.whenShown = [&](TestDialog& o) {
        TestDialog inner(kInnerDialog, &o);
        // WM_QUIT posted to the inner window must end the inner loop, then the outer one. Both
        // report IDCANCEL.
        inner.whenShown = [](TestDialog& i) { i.PostMessage(WM_QUIT, 3); };
        innerResult = inner.DoModal();
        innerReturnedInsideOuter = true;
        EXPECT_FALSE(inner.timedOut);
    };
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_FALSE(outer.timedOut);
    EXPECT_TRUE(innerReturnedInsideOuter);
    EXPECT_EQ(innerResult, IDCANCEL);
    EXPECT_FALSE(WidgetProbe::WindowExists(kCaption));
    EXPECT_FALSE(WidgetProbe::WindowExists(kInnerCaption));

    // The quit is remembered: the application's loop ends at once and takes it.
    QuitLater bound(3s);
    auto start = Clock::now();
    // The quit code 3 is kept after the modal loops ended, so RunApp returns it in well under a
    // second.
    EXPECT_EQ(MessageLoop::RunApp(), 3);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(bound.Fired());
    EXPECT_FALSE(MessageLoop::QuitPending());
}

TEST(DialogMenu, ContextMenuItemSendsSysCommand)
{
    TestDialog dialog;
    // Added before the window exists; it must still come first in the menu.
    dialog.AppendSystemMenuItem(0x30, "Early"); // before the window exists
    std::vector<std::string> items;
    bool opened = false, activated = false;
    dialog.onInit = [](TestDialog& d) {
        d.AppendSystemMenuItem(0, nullptr); // a separator
        d.AppendSystemMenuItem(0x10, "关于 ZQ_DownLoad(&A)...");
        d.AppendSystemMenuItem(0x20, "R&&D");
    };
    dialog.whenShown = [&](TestDialog&) {
        items = WidgetProbe::ContextMenuItems(kCaption);
        opened = WidgetProbe::OpenContextMenu(kCaption);
        activated = WidgetProbe::ActivateContextMenuItem(kCaption, "关于 ZQ_DownLoad(A)...");
    };
    dialog.onMessage = [](TestDialog& d, const Received& r) -> LRESULT {
        if (r.message == WM_SYSCOMMAND)
            d.EndDialog(IDOK);
        return 0;
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_FALSE(dialog.timedOut);
    // A null text gives an empty entry (the separator). A single & before a letter is dropped, and
    // && becomes one &.
    EXPECT_EQ(items, (std::vector<std::string>{"Early", "", "关于 ZQ_DownLoad(A)...", "R&D"}));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(activated);
    ASSERT_EQ(dialog.received.size(), 1u);
    EXPECT_EQ(dialog.received[0].message, static_cast<UINT>(WM_SYSCOMMAND));
    // Only the activated item's id arrives, as wParam of WM_SYSCOMMAND.
    EXPECT_EQ(dialog.received[0].wParam, 0x10u);
}

TEST(DialogControls, TextRangeAndKindsRoundTripThroughTheWidgets)
{
    TestDialog dialog;
    dialog.onInit = [](TestDialog& d) {
        CWnd* label = d.GetDlgItem(1001);
        // A failed ASSERT in this lambda returns from the lambda only. EndDialog is then skipped,
        // and the guard timer ends the dialog.
        ASSERT_NE(dynamic_cast<CStatic*>(label), nullptr);
        EXPECT_EQ(label->GetWindowText(), "版本检测中……");
        label->SetWindowText("下载大小1234KB/已下载0KB");
        EXPECT_EQ(label->GetWindowText(), "下载大小1234KB/已下载0KB");
        EXPECT_EQ(WidgetProbe::ControlText(kCaption, 1001), "下载大小1234KB/已下载0KB");

        EXPECT_NE(dynamic_cast<CButton*>(d.GetDlgItem(1002)), nullptr);
        EXPECT_EQ(d.GetDlgItem(1003)->GetWindowText(), "确定");
        EXPECT_EQ(d.GetDlgItem(4242), nullptr);

        auto* bar = dynamic_cast<CProgressCtrl*>(d.GetDlgItem(1000));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(WidgetProbe::ProgressFraction(kCaption, 1000), 0.0);
        bar->SetRange32(0, 1234567);
        bar->SetPos(617283);
        // 617283 of a 0 to 1234567 range is 0.4999996, inside the 1e-6 tolerance of 0.5.
        EXPECT_NEAR(WidgetProbe::ProgressFraction(kCaption, 1000), 0.5, 1e-6);
        bar->SetPos(1234567);
        EXPECT_EQ(WidgetProbe::ProgressFraction(kCaption, 1000), 1.0);

        d.SetIconResource(900);
        EXPECT_TRUE(WidgetProbe::HasIcon(kCaption));

        // The probes look windows up by caption, so after renaming only the new caption finds this
        // window.
        d.SetWindowText("QorUiRenamed");
        EXPECT_EQ(d.GetWindowText(), "QorUiRenamed");
        EXPECT_TRUE(WidgetProbe::WindowExists("QorUiRenamed"));
        EXPECT_FALSE(WidgetProbe::WindowExists(kCaption));
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST(DialogControls, ButtonClickSendsCommandWithItsId)
{
    TestDialog dialog;
    HWND buttonHandle = nullptr;
    dialog.whenShown = [&](TestDialog& d) {
        buttonHandle = d.GetDlgItem(1003)->GetSafeHwnd();
        EXPECT_TRUE(WidgetProbe::ClickButton(kCaption, 1003));
    };
    dialog.onMessage = [](TestDialog& d, const Received& r) -> LRESULT {
        if (r.message == WM_COMMAND)
            d.EndDialog(IDOK);
        return 0;
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_FALSE(dialog.timedOut);
    ASSERT_EQ(dialog.received.size(), 1u);
    // lParam carries the clicking button's own handle, read in whenShown while the button exists.
    EXPECT_EQ(dialog.received[0].wParam, 1003u); // id in the low word, BN_CLICKED (0) above
    EXPECT_NE(buttonHandle, nullptr);
    EXPECT_EQ(dialog.received[0].lParam, reinterpret_cast<LPARAM>(buttonHandle));
}

// A message box speaks the programs' language whatever the locale: its one button reads
// "确定" also under the C locale of the test, where the toolkit's own button reads "OK".
TEST(DialogControls, MessageBoxButtonReadsTheSameInEveryLocale)
{
    constexpr UINT_PTR kBoxShownTimer = 5;
    constexpr const char* kBoxCaption = "QorUiBox";
    TestDialog dialog;
    std::vector<std::string> texts;
    int answer = 0;
    dialog.whenShown = [&](TestDialog& d) {
        // MessageBox blocks inside whenShown and runs its own loop, which still dispatches this
        // dialog's timer. The timer inspects the box and closes it.
        d.SetTimer(kBoxShownTimer, 20);
        answer = d.MessageBox("text", kBoxCaption);
        d.EndDialog(IDOK);
    };
    dialog.onTimer = [&](TestDialog& d, UINT_PTR id) {
        // Polled every 20 ms until the box is mapped. Until then the tick is ignored and the timer
        // stays set.
        if (id != kBoxShownTimer || !WidgetProbe::IsMapped(kBoxCaption))
            return;
        d.KillTimer(kBoxShownTimer);
        texts = WidgetProbe::ButtonTexts(kBoxCaption);
        WidgetProbe::Close(kBoxCaption);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(dialog.timedOut);
    // Closing the box through WidgetProbe::Close must give IDOK.
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(texts, std::vector<std::string>{"确定"});
}

TEST(DialogControls, CloseButtonAndEscapeCancelTheDialog)
{
    // Each case builds a fresh dialog. With no onMessage, the default handling of WM_CLOSE or of
    // Escape's WM_COMMAND must end the dialog with IDCANCEL.
    struct Case
    {
        const char* name;
        bool (*act)(const std::string&);
        UINT expectedMessage;
    } cases[] = {
        {"close button", &WidgetProbe::Close, WM_CLOSE},
        {"Escape", &WidgetProbe::PressEscape, WM_COMMAND},
    };
    for (const Case& c : cases) {
        TestDialog dialog;
        bool acted = false;
        dialog.whenShown = [&](TestDialog&) { acted = c.act(kCaption); };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.name;
        EXPECT_FALSE(dialog.timedOut) << c.name;
        EXPECT_TRUE(acted) << c.name;
        ASSERT_EQ(dialog.received.size(), 1u) << c.name;
        EXPECT_EQ(dialog.received[0].message, c.expectedMessage) << c.name;
        // One WM_DESTROY per case: the window goes exactly once, whichever way it was closed.
        EXPECT_EQ(dialog.destroyCount, 1) << c.name;
    }
}

} // namespace
