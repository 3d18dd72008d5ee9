// A frame's state as the window manager changes it (run under xvfb-run with openbox, started
// here when the display has none; ctest label "display"): a frame minimised by the program
// and restored from outside, as a taskbar or a pager does, is no longer minimised.
//
// The program's entry is the layer's own (tests/fixtures/UiTestMain.cpp): the tests run on the
// UI thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/ui/CFrameWndEx.h"
#include "platform/ui/MessageLoop.h"
#include "tests/client/ClientDisplayFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT_PTR kLimitTimer = 2;

// A frame that can wait, with its own loop running, for a condition on its state.
class WaitingFrame : public CFrameWndEx
{
public:
    // Runs the loop until done() holds (checked every 20 ms) or limitMs have passed.
    bool WaitUntil(std::function<bool()> done, UINT limitMs)
    {
        m_done = std::move(done);
        m_modal = MessageLoop::NewModalId();
        SetTimer(kPollTimer, 20);
        SetTimer(kLimitTimer, limitMs);
        MessageLoop::RunModal(m_modal);
        KillTimer(kPollTimer);
        KillTimer(kLimitTimer);
        return m_done();
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && (wParam == kLimitTimer || (wParam == kPollTimer && m_done())))
            MessageLoop::EndModal(m_modal);
        return CFrameWndEx::WindowProc(message, wParam, lParam);
    }

private:
    std::function<bool()> m_done;
    uint64_t m_modal = 0;
};

TEST(FrameState, RestoredByTheWindowManagerIsNoLongerMinimised)
{
    ASSERT_TRUE(ClientDisplay::WindowManager::Ensure());
    WaitingFrame frame;
    ASSERT_TRUE(frame.Create("QorFrameStateTest", "QorFrameState", 0, CRect(0, 0, 300, 200)));
    frame.ShowWindow(SW_SHOW);
    auto shown = [] { return !ClientDisplay::VisibleWindowIds("--name '^QorFrameState$'").empty(); };
    ASSERT_TRUE(frame.WaitUntil(shown, 10000));

    frame.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(frame.WaitUntil([&] { return frame.IsIconic() && !shown(); }, 10000));

    // What a taskbar does on a click: the window manager activates (and so restores) it.
    ClientDisplay::Xdotool("search --name '^QorFrameState$' windowactivate");
    EXPECT_TRUE(frame.WaitUntil([&] { return shown() && !frame.IsIconic(); }, 10000));
    EXPECT_TRUE(shown());
    frame.DestroyWindow();
}

} // namespace
