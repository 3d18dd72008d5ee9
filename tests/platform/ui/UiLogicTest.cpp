// Window layer arithmetic and dispatch that need no display: dialog units, the progress
// bar's range and fraction, message tables, a dialog's default handling of messages, and the
// calls a web view holds for its page.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "platform/ui/CDialog.h"
#include "platform/ui/CProgressCtrl.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/HeldCalls.h"

namespace {

TEST(DialogUnits, ConvertsWithRoundingHalfAwayFromZero)
{
    DialogUnits units(7, 15); // x: 7/4 px per unit, y: 15/8 px per unit
    struct Case
    {
        int du;
        int x;
        int y;
    } cases[] = {
        {0, 0, 0},        {1, 2, 2},         // 1.75 -> 2, 1.875 -> 2
        {2, 4, 4},        {6, 11, 11},       // 3.5 -> 4, 3.75 -> 4; 10.5 -> 11, 11.25 -> 11
        {7, 12, 13},      {8, 14, 15},       // 12.25 -> 12, 13.125 -> 13; 14, 15
        {9, 16, 17},      {153, 268, 287},   // 15.75 -> 16, 16.875 -> 17; 267.75, 286.875
        {-2, -4, -4},     {-7, -12, -13},    // symmetric for negative distances
        {1000000, 1750000, 1875000},         // no overflow for large values
    };
    for (const Case& c : cases) {
        EXPECT_EQ(units.ToPixelsX(c.du), c.x) << c.du << " du";
        EXPECT_EQ(units.ToPixelsY(c.du), c.y) << c.du << " du";
    }
}

TEST(DialogUnits, QuarterCharacterAcrossEighthDown)
{
    // 4 units across are one average character, 8 units down one line, for any font.
    for (int width : {5, 6, 7, 8, 11}) {
        for (int height : {11, 13, 15, 17, 24}) {
            DialogUnits units(width, height);
            EXPECT_EQ(units.ToPixelsX(4), width);
            EXPECT_EQ(units.ToPixelsX(40), 10 * width);
            EXPECT_EQ(units.ToPixelsY(8), height);
            EXPECT_EQ(units.ToPixelsY(80), 10 * height);
        }
    }
}

TEST(DialogUnits, AverageWidthIsAlphabetOver52Rounded)
{
    EXPECT_EQ(DialogUnits::AverageCharWidth(364), 7); // exactly 7
    EXPECT_EQ(DialogUnits::AverageCharWidth(337), 6); // 6.48
    EXPECT_EQ(DialogUnits::AverageCharWidth(338), 7); // 6.5 rounds up
    EXPECT_EQ(DialogUnits::AverageCharWidth(389), 7); // 7.48
    EXPECT_EQ(DialogUnits::AverageCharWidth(390), 8); // 7.5
    EXPECT_EQ(std::string(DialogUnits::kAlphabet).size(), 52u);
}

TEST(DialogUnits, DegenerateFontMetricsStillConvert)
{
    DialogUnits units(0, -3);
    EXPECT_EQ(units.AvgCharWidth(), 1);
    EXPECT_EQ(units.CharHeight(), 1);
    EXPECT_EQ(units.ToPixelsX(8), 2);
    EXPECT_EQ(units.ToPixelsY(16), 2);
}

TEST(ProgressCtrl, RangeAbove65535KeepsItsFullValue)
{
    CProgressCtrl bar;
    bar.SetRange32(0, 1234567);
    int lower = -1, upper = -1;
    bar.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 1234567);

    bar.SetPos(0);
    EXPECT_EQ(bar.GetFraction(), 0.0);
    bar.SetPos(1234566);
    EXPECT_LT(bar.GetFraction(), 1.0); // one byte short is not full
    EXPECT_EQ(bar.SetPos(1234567), 1234566);
    EXPECT_EQ(bar.GetFraction(), 1.0); // exactly full at the upper end
    EXPECT_EQ(bar.GetPos(), 1234567);
}

TEST(ProgressCtrl, PositionIsClampedToTheRange)
{
    CProgressCtrl bar;
    bar.SetRange32(10, 20);
    EXPECT_EQ(bar.GetPos(), 10); // the old position 0 is below the new range
    bar.SetPos(25);
    EXPECT_EQ(bar.GetPos(), 20);
    EXPECT_EQ(bar.GetFraction(), 1.0);
    EXPECT_EQ(bar.SetPos(-5), 20);
    EXPECT_EQ(bar.GetPos(), 10);
    EXPECT_EQ(bar.GetFraction(), 0.0);
    bar.SetPos(15);
    EXPECT_DOUBLE_EQ(bar.GetFraction(), 0.5);
    bar.SetRange32(0, 12); // a narrower range pulls the position in
    EXPECT_EQ(bar.GetPos(), 12);
}

TEST(ProgressCtrl, FractionOverTheWhole32BitRange)
{
    CProgressCtrl bar;
    bar.SetRange32(INT_MIN, INT_MAX); // a span that does not fit an int
    bar.SetPos(INT_MIN);
    EXPECT_EQ(bar.GetFraction(), 0.0);
    bar.SetPos(0);
    EXPECT_NEAR(bar.GetFraction(), 0.5, 1e-9);
    bar.SetPos(INT_MAX);
    EXPECT_EQ(bar.GetFraction(), 1.0);

    bar.SetRange32(5, 5); // an empty range shows nothing rather than dividing by zero
    EXPECT_EQ(bar.GetPos(), 5);
    EXPECT_EQ(bar.GetFraction(), 0.0);
}

// Message tables: a base window and a derived one, each recording which handler ran.
class BaseWnd : public CWnd
{
public:
    std::vector<const char*> calls;

protected:
    const AFX_MSGMAP* GetMessageMap() const override { return &messageMap; }
    static const AFX_MSGMAP messageMap;
    static const AFX_MSGMAP_ENTRY entries[];

    LRESULT OnAnyTimer(WPARAM, LPARAM) { calls.push_back("base timer"); return 1; }
    LRESULT OnCommand5(WPARAM, LPARAM) { calls.push_back("base command 5"); return 2; }
    LRESULT OnUser(WPARAM w, LPARAM l) { calls.push_back("base user"); return static_cast<LRESULT>(w) + l; }
};

const AFX_MSGMAP_ENTRY BaseWnd::entries[] = {
    {WM_TIMER, 0, ON_MESSAGE_HANDLER(&BaseWnd::OnAnyTimer)},
    {WM_COMMAND, 5, ON_MESSAGE_HANDLER(&BaseWnd::OnCommand5)},
    {WM_USER + 1, 0, ON_MESSAGE_HANDLER(&BaseWnd::OnUser)},
    {0, 0, nullptr},
};
const AFX_MSGMAP BaseWnd::messageMap = {&CWnd::messageMap, entries};

class DerivedWnd : public BaseWnd
{
protected:
    const AFX_MSGMAP* GetMessageMap() const override { return &messageMap; }
    static const AFX_MSGMAP messageMap;
    static const AFX_MSGMAP_ENTRY entries[];

    LRESULT OnTimer9(WPARAM, LPARAM) { calls.push_back("derived timer 9"); return 3; }
    LRESULT OnCommand5(WPARAM, LPARAM) { calls.push_back("derived command 5"); return 4; }
};

const AFX_MSGMAP_ENTRY DerivedWnd::entries[] = {
    {WM_TIMER, 9, ON_MESSAGE_HANDLER(&DerivedWnd::OnTimer9)},
    {WM_COMMAND, 5, ON_MESSAGE_HANDLER(&DerivedWnd::OnCommand5)},
    {0, 0, nullptr},
};
const AFX_MSGMAP DerivedWnd::messageMap = {&BaseWnd::messageMap, entries};

TEST(MessageMap, DerivedRowsFirstAndIdsMatchedForCommandsAndTimers)
{
    DerivedWnd wnd;
    EXPECT_EQ(wnd.WindowProc(WM_TIMER, 9, 0), 3);  // the derived row for id 9
    EXPECT_EQ(wnd.WindowProc(WM_TIMER, 10, 0), 1); // any other id: the base's row for all
    EXPECT_EQ(wnd.WindowProc(WM_COMMAND, 5, 0), 4); // the derived row hides the base's
    // The id of WM_COMMAND is the low word; the high word carries the notification.
    EXPECT_EQ(wnd.WindowProc(WM_COMMAND, (1u << 16) | 5, 0), 4);
    EXPECT_EQ(wnd.WindowProc(WM_COMMAND, 6, 0), 0); // no row: default handling
    EXPECT_EQ(wnd.WindowProc(WM_USER + 1, 40, 2), 42); // the base's row, parameters passed
    EXPECT_EQ(wnd.WindowProc(WM_USER + 2, 0, 0), 0);
    std::vector<const char*> expected = {"derived timer 9", "base timer", "derived command 5",
                                         "derived command 5", "base user"};
    ASSERT_EQ(wnd.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_STREQ(wnd.calls[i], expected[i]);

    BaseWnd base;
    EXPECT_EQ(base.WindowProc(WM_COMMAND, 5, 0), 2);
    EXPECT_EQ(base.WindowProc(WM_TIMER, 9, 0), 1);
}

TEST(MessageMap, WithoutAWindowNothingIsQueuedOrTimed)
{
    DerivedWnd wnd;
    EXPECT_EQ(wnd.GetSafeHwnd(), nullptr);
    EXPECT_EQ(wnd.SendMessage(WM_USER + 1, 1, 1), 0);
    EXPECT_FALSE(wnd.PostMessage(WM_USER + 1, 1, 1));
    EXPECT_EQ(wnd.SetTimer(9, 10), 0u);
    EXPECT_FALSE(wnd.KillTimer(9));
    EXPECT_FALSE(wnd.DestroyWindow());
    EXPECT_TRUE(wnd.calls.empty());
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
}

// A dialog's default handling routes to its overridable steps.
class RoutingDialog : public CDialog
{
public:
    RoutingDialog() : CDialog(1) {}
    std::vector<const char*> calls;
    BOOL OnInitDialog() override { calls.push_back("init"); return FALSE; }
    void OnOK() override { calls.push_back("ok"); }
    void OnCancel() override { calls.push_back("cancel"); }
};

TEST(DialogDefaults, OkCancelCloseAndInitReachTheirHandlers)
{
    RoutingDialog dialog;
    EXPECT_EQ(dialog.WindowProc(WM_INITDIALOG, 0, 0), FALSE);
    dialog.WindowProc(WM_COMMAND, IDOK, 0);
    dialog.WindowProc(WM_COMMAND, IDCANCEL, 0);
    dialog.WindowProc(WM_CLOSE, 0, 0); // a dialog is cancelled, not destroyed, by WM_CLOSE
    dialog.WindowProc(WM_COMMAND, 1002, 0); // other commands: nothing
    std::vector<const char*> expected = {"init", "ok", "cancel", "cancel"};
    ASSERT_EQ(dialog.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_STREQ(dialog.calls[i], expected[i]);
    EXPECT_EQ(dialog.GetDlgItem(1001), nullptr); // no controls before the dialog is made
}

} // namespace

// Calls held for a page that is not ready: at most 16, the oldest going first; those held
// over 30 s are not made; unanswered ones put back go where they came in time.
TEST(HeldCallsTest, KeepsTheNewestSixteenInOrderAndDropsStaleOnes)
{
    using namespace std::chrono_literals;
    HeldCalls held;
    auto start = HeldCalls::Clock::now();
    HeldCalls::Call dropped;
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(held.Hold({"hello", std::to_string(i), start + i * 1s}, &dropped), i >= 16) << i;
    EXPECT_EQ(dropped.argument, "1");
    std::vector<HeldCalls::Call> stale;
    std::vector<HeldCalls::Call> due = held.TakeAll(start + 32500ms, &stale); // 0..2 are over 30 s old
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_EQ(stale[0].argument, "2");
    ASSERT_EQ(due.size(), 15u);
    for (size_t i = 0; i < due.size(); ++i)
        EXPECT_EQ(due[i].argument, std::to_string(i + 3));
    EXPECT_TRUE(held.Empty());
}

TEST(HeldCallsTest, UnansweredCallsGoBackInTheOrderTheyCame)
{
    using namespace std::chrono_literals;
    HeldCalls held;
    auto start = HeldCalls::Clock::now();
    HeldCalls::Call dropped;
    held.Hold({"hello", "c", start + 3s}, &dropped);
    std::vector<HeldCalls::Call> over;
    held.PutBack({{"hello", "a", start + 1s}}, &over); // unanswered calls come back one by one
    held.PutBack({{"hello", "b", start + 2s}}, &over);
    std::vector<HeldCalls::Call> stale;
    std::string order;
    for (const auto& call : held.TakeAll(start + 4s, &stale))
        order += call.argument;
    EXPECT_EQ(order, "abc");
    EXPECT_TRUE(over.empty() && stale.empty());
}
