// The waits, the UTF-8 text operations, placement and tooltips.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>

#include "wftest.h"
#include "wftest_ids.h"

namespace {

// Starts a nested wait from a handler and notes how long it took.
class TWaitWin : public TWin {
public:
    // The start value is far above the 10000 limit in the test, so if the handler never runs the
    // time check fails instead of passing on a zero.
    DWORD nestedMs = 0xdeadbeef;
    BOOL nestedResult = -1;
    // The id of each timer message that got as far as OnTimer, in order of arrival. An empty list
    // after a wait shows that the wait kept its own timer to itself.
    std::vector<WPARAM> timers;
    LRESULT OnAppMessage(UINT m, WPARAM, LPARAM) override
    {
        if (m == WM_APP + 1) {
            // Both tick counts are unsigned, so the difference stays right even if the counter
            // wraps between them.
            DWORD start = GetTickCount();
            // The 20000 ms asked for is twice the limit the test allows, so a nested call that
            // really waited could not be mistaken for a slow immediate return.
            nestedResult = PumpMessagesFor(20000);
            nestedMs = GetTickCount() - start;
        }
        return 1;
    }
    BOOL OnTimer(WPARAM id, TIMERPROC) override
    {
        timers.push_back(id);
        return TRUE;
    }
};

TEST(Waits, NestedPumpReturnsAtOnceAndOwnTimerIsNotDispatched)
{
    TestApp();
    TWaitWin win;
    ASSERT_TRUE(win.CreateW(nullptr, L"wait", WS_OVERLAPPEDWINDOW, 0, nullptr));
    DrainMessages();
    // Posted, not sent: the handler must run from inside the outer wait's dispatch, while waitBusy
    // is set. A sent message would be handled before the wait began, and its PumpMessagesFor would
    // be an ordinary first wait.
    win.PostMessageWide(WM_APP + 1, 0, 0);
    EXPECT_TRUE(win.PumpMessagesFor(200));
    EXPECT_FALSE(win.waitBusy);
    EXPECT_TRUE(win.nestedResult);
    EXPECT_LT(win.nestedMs, 10000u) << "the nested wait must not wait";
    EXPECT_TRUE(win.timers.empty()) << "the wait's own timer reached OnTimer";

    // The timer was stopped, and none of its messages waits: nothing arrives later.
    EXPECT_FALSE(KillTimer(win.handle, WAIT_TIMER_ID)) << "the wait's timer still runs";
    MSG msg;
    // KillTimer does not remove timer messages that are already queued, so a stopped timer alone
    // would not prove that nothing arrives later.
    EXPECT_FALSE(PeekMessageW(&msg, win.handle, WM_TIMER, WM_TIMER, PM_NOREMOVE));

    // Other timers of the window are dispatched during the wait.
    win.StartTimer(5, 10, nullptr);
    EXPECT_TRUE(win.PumpMessagesFor(300));
    win.StopTimer(5);
    ASSERT_FALSE(win.timers.empty());
    EXPECT_EQ(win.timers[0], 5u);
}

TEST(Waits, TrivialAndImpossibleWaits)
{
    TestApp();
    TWin win;
    // The order of the checks shows here: a zero time succeeds even without a window, while 50 ms
    // needs a timer and so fails without one.
    EXPECT_TRUE(win.PumpMessagesFor(0));
    EXPECT_FALSE(win.PumpMessagesFor(50)) << "no window, so no timer";
    EXPECT_FALSE(win.waitBusy);
    // Setting the flag by hand imitates an outer wait. The call now answers TRUE although there is
    // still no window, so the busy check comes before the need for a timer.
    win.waitBusy = TRUE;
    EXPECT_TRUE(win.PumpMessagesFor(50));
    win.waitBusy = FALSE;
}

TEST(Waits, ProcessPendingMessagesHandlesOneAtATime)
{
    TestApp();
    class TCount : public TWin {
    public:
        int seen = 0;
        // Counts each application message whatever its number, so seen tells exactly how many have
        // been dispatched.
        LRESULT OnAppMessage(UINT, WPARAM, LPARAM) override { return ++seen; }
    } win;
    ASSERT_TRUE(win.CreateW(nullptr, L"pending", WS_OVERLAPPEDWINDOW, 0, nullptr));
    // A message left over from the creation would use up one of the calls below, and seen would
    // lag behind the expected 1 and 2.
    DrainMessages();
    win.PostMessageWide(WM_APP, 0, 0);
    win.PostMessageWide(WM_APP, 0, 0);
    EXPECT_TRUE(win.ProcessPendingMessages());
    EXPECT_EQ(win.seen, 1);
    EXPECT_TRUE(win.ProcessPendingMessages());
    EXPECT_EQ(win.seen, 2);
    EXPECT_FALSE(win.ProcessPendingMessages());

    // A quit taken here is posted again for the application's loop.
    PostQuitMessage(31);
    // The answer is FALSE although a message was taken: a quit does not count as one handled. The
    // peek below must find it again with its exit code 31, and removing it keeps it from ending
    // the waits of later tests.
    EXPECT_FALSE(win.ProcessPendingMessages());
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 31u);
}

TEST(Waits, QuitInsidePumpIsPostedAgain)
{
    TestApp();
    TWin win;
    ASSERT_TRUE(win.CreateW(nullptr, L"quit", WS_OVERLAPPEDWINDOW, 0, nullptr));
    DrainMessages();
    PostQuitMessage(17);
    // The quit is already pending when the wait starts, so the wait ends long before its 20
    // seconds. The result is still TRUE, unlike that of a wait that has no window.
    EXPECT_TRUE(win.PumpMessagesFor(20000));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 17u);
    // The result is ignored, so the test makes no claim about whether a wait ended by a quit has
    // already stopped its timer.
    win.StopTimer(WAIT_TIMER_ID);
}

TEST(Text, Utf8WindowAndItemText)
{
    TestApp();
    TDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the letter e is one. The bytes are 2 for "Gr", 2 each for ü and ß, 2 for "e " and 3 for
    // each of the last two characters: 14 bytes, but 8 UTF-16 units.
    const char* text = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC"; // "Grüße 日本", 14 bytes
    ASSERT_TRUE(dlg.SetWindowTextUtf8(text));
    char buf[64];
    // The fill is neither zero nor part of the text, so a missing terminator or a write past the
    // given size shows up.
    memset(buf, 0xCC, sizeof buf);
    EXPECT_EQ(dlg.GetWindowTextUtf8(buf, sizeof buf), 14);
    EXPECT_STREQ(buf, text);
    // The size counts the terminator (14 + 1), while the two length results leave it out. For an
    // empty text the size is 0, not 1, as the end of this test shows.
    EXPECT_EQ(dlg.GetWindowTextSizeUtf8(), 15);
    EXPECT_EQ(dlg.GetWindowTextLengthWide(), 8);

    // Size 0: nothing written, 0 returned.
    memset(buf, 0xCC, sizeof buf);
    EXPECT_EQ(dlg.GetWindowTextUtf8(buf, 0), 0);
    EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0xCC);
    EXPECT_EQ(dlg.GetItemTextUtf8(IDC_EDIT1, buf, 0), 0);
    EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0xCC);

    // Cut to the buffer, never inside a character, always terminated.
    memset(buf, 0xCC, sizeof buf);
    // Five bytes hold four of text and the terminator: G, r and the two bytes of ü fill them
    // exactly. buf[5] is the first byte beyond the size given and must keep its fill.
    int n = dlg.GetWindowTextUtf8(buf, 5);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::string(buf), "Gr\xC3\xBC");
    EXPECT_EQ(static_cast<unsigned char>(buf[5]), 0xCC);

    ASSERT_TRUE(dlg.SetItemTextUtf8(IDC_EDIT1, text));
    memset(buf, 0xCC, sizeof buf);
    EXPECT_EQ(dlg.GetItemTextUtf8(IDC_EDIT1, buf, sizeof buf), 14);
    EXPECT_STREQ(buf, text);
    wchar_t wide[32];
    EXPECT_EQ(dlg.GetItemTextWide(IDC_EDIT1, wide, 32), 8u);
    EXPECT_STREQ(wide, L"Gr\u00FC\u00DFe \u65E5\u672C");

    // A null text counts as empty.
    ASSERT_TRUE(dlg.SetItemTextUtf8(IDC_EDIT1, nullptr));
    memset(buf, 0xCC, sizeof buf);
    EXPECT_EQ(dlg.GetItemTextUtf8(IDC_EDIT1, buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], '\0');
    ASSERT_TRUE(dlg.SetWindowTextUtf8(nullptr));
    EXPECT_EQ(dlg.GetWindowTextSizeUtf8(), 0);
}

TEST(Wrappers, NoWindowMeansNothingDone)
{
    TestApp();
    // This object never gets a window. Each wrapper must then answer with the empty value of its
    // own return type: FALSE, null or 0.
    TWin win;
    EXPECT_FALSE(win.BringToTop());
    EXPECT_FALSE(win.SetForeground());
    EXPECT_FALSE(win.ForceForeground());
    EXPECT_FALSE(win.ShowState(SW_SHOW));
    EXPECT_FALSE(win.PostMessageWide(WM_APP, 0, 0));
    EXPECT_EQ(win.SendMessageWide(WM_APP, 0, 0), 0);
    EXPECT_FALSE(win.SetPosition(nullptr, 0, 0, 0, 0, 0));
    EXPECT_EQ(win.Activate(), nullptr);
    EXPECT_FALSE(win.Invalidate(nullptr, TRUE));
    EXPECT_EQ(win.TakeFocus(), nullptr);
    EXPECT_EQ(win.SetLong(GWL_STYLE, 0), 0);
    EXPECT_EQ(win.GetLong(GWL_STYLE), 0);
    EXPECT_EQ(win.StartTimer(1, 10, nullptr), 0u);
    EXPECT_FALSE(win.StopTimer(1));
    EXPECT_FALSE(win.MoveAndResize(0, 0, 10, 10, FALSE));
    EXPECT_FALSE(win.MoveWithinScreen(0, 0));
    EXPECT_FALSE(win.DestroyHandle());
    EXPECT_EQ(win.DefaultProc(WM_GETTEXTLENGTH, 0, 0), 0);
    MSG msg = {};
    EXPECT_FALSE(win.TranslateAccel(&msg));
    TWin parent;
    // The parent link is kept between objects, so it works although neither of them has a window.
    win.SetParentObj(&parent);
    EXPECT_EQ(win.GetParentObj(), &parent);
    EXPECT_EQ(win.GetParentObjAlt(), &parent);
}

TEST(Placement, MoveWithinScreen)
{
    TestApp();
    // The virtual screen spans all monitors, and its left and top can be negative when a monitor
    // lies left of or above the primary one. The cases are therefore built from these edges and
    // not from 0.
    int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN), bottom = top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    struct Case {
        const char* what;
        int width, height, x, y, wantX, wantY;
    };
    // With a right edge of 1920, the second case asks for x = 1870. A width of 200 would reach
    // 2070, so the window is pulled back to 1920 - 200 = 1720.
    const Case cases[] = {
        {"inside", 200, 100, left + 30, top + 40, left + 30, top + 40},
        {"past the right and bottom", 200, 100, right - 50, bottom - 10, right - 200, bottom - 100},
        {"past the left and top", 200, 100, left - 500, top - 7, left, top},
        {"wider and taller than the screen", right - left + 200, bottom - top + 100, left + 100, top + 50, left, top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWin win;
        win.winRect = {0, 0, c.width, c.height};
        ASSERT_TRUE(win.CreateW(nullptr, L"move", WS_POPUP, 0, nullptr));
        // The system may refuse a size beyond the screen; plan with the real one.
        RECT r;
        GetWindowRect(win.handle, &r);
        int w = r.right - r.left, h = r.bottom - r.top;
        int wantX = c.wantX, wantY = c.wantY;
        if (w != c.width || h != c.height) {
            // The right edge is applied first and the left edge last, so the left one wins when
            // both cannot hold. On a screen from 0 to 1920, a width of 2120 gives 1920 - 2120 =
            // -200, which the next line raises to 0. The height works the same way.
            wantX = c.x + w > right ? right - w : c.x;
            wantX = wantX < left ? left : wantX;
            wantY = c.y + h > bottom ? bottom - h : c.y;
            wantY = wantY < top ? top : wantY;
        }
        ASSERT_TRUE(win.MoveWithinScreen(c.x, c.y));
        GetWindowRect(win.handle, &r);
        EXPECT_EQ(r.left, wantX);
        EXPECT_EQ(r.top, wantY);
        EXPECT_EQ(r.right - r.left, w) << "the size stays";
    }
}

TEST(Placement, CenterOnScreenUsesTheSizeInWinRect)
{
    TestApp();
    TWin win;
    // The odd sizes also pin down the rounding: on a width of 1920, (1920 - 301) / 2 is 809, with
    // the half pixel dropped.
    win.winRect = {0, 0, 301, 201};
    ASSERT_TRUE(win.CreateW(nullptr, L"centre", WS_POPUP, 0, nullptr));
    ASSERT_TRUE(win.CenterOnScreen(FALSE));
    RECT r;
    GetWindowRect(win.handle, &r);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXFULLSCREEN) - 301) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYFULLSCREEN) - 201) / 2);

    // TRUE centres on the monitor under the cursor, using its full rectangle and not its work
    // area. The monitor's own left and top must be added: one that starts at 1920 and is 1280 wide
    // gives 1920 + (1280 - 301) / 2 = 2409.
    ASSERT_TRUE(win.CenterOnScreen(TRUE));
    POINT cursor;
    GetCursorPos(&cursor);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &mi));
    GetWindowRect(win.handle, &r);
    EXPECT_EQ(r.left, mi.rcMonitor.left + (mi.rcMonitor.right - mi.rcMonitor.left - 301) / 2);
    EXPECT_EQ(r.top, mi.rcMonitor.top + (mi.rcMonitor.bottom - mi.rcMonitor.top - 201) / 2);
}

TEST(Tooltip, CreateSetAndDestroy)
{
    TestApp();
    TWin none;
    EXPECT_FALSE(none.CreateTooltip(L"tip", 200, 5000));
    EXPECT_EQ(none.tooltipHandle, nullptr);
    EXPECT_FALSE(none.SetTooltip(L"tip", 0, 0));
    EXPECT_FALSE(none.DestroyTooltip());

    TWin win;
    win.winRect = {20, 20, 220, 120};
    ASSERT_TRUE(win.CreateW(nullptr, L"tip", WS_OVERLAPPEDWINDOW, 0, nullptr));
    EXPECT_FALSE(win.SetTooltip(L"tip", 0, 0)) << "no tooltip yet";
    ASSERT_TRUE(win.CreateTooltip(L"first tip", 250, 7000));
    // The handle is copied because tooltipHandle changes on replacement and is cleared on
    // destruction, and the old window still has to be checked afterwards.
    HWND tip = win.tooltipHandle;
    ASSERT_TRUE(IsWindow(tip));
    EXPECT_EQ(GetWindow(tip, GW_OWNER), win.handle);
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 250);
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 7000);

    // A second tooltip replaces the first.
    ASSERT_TRUE(win.CreateTooltip(nullptr, 0, 0));
    EXPECT_FALSE(IsWindow(tip));
    tip = win.tooltipHandle;
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0) << "a null text adds no tool";

    EXPECT_TRUE(win.DestroyTooltip());
    EXPECT_FALSE(IsWindow(tip));
    EXPECT_FALSE(win.DestroyTooltip());

    // The window takes its tooltip with it.
    ASSERT_TRUE(win.CreateTooltip(L"tip", 0, 0));
    tip = win.tooltipHandle;
    win.DestroyHandle();
    EXPECT_FALSE(IsWindow(tip));
    EXPECT_EQ(win.tooltipHandle, nullptr);
}

} // namespace

namespace {

// The one tool covers the client area of its window and subclasses it.
TEST(Tooltip, ToolFlagsAndArea)
{
    TestApp();
    TWin win;
    win.winRect = {30, 30, 260, 170};
    ASSERT_TRUE(win.CreateW(nullptr, L"tool", WS_OVERLAPPEDWINDOW, 0, nullptr));
    ASSERT_TRUE(win.CreateTooltip(L"the tip", 0, 0));
    // The control copies the tool's text into the buffer lpszText points to, so the buffer has to
    // be in place before the message is sent.
    wchar_t text[80] = {};
    TOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.lpszText = text;
    ASSERT_TRUE(SendMessageW(win.tooltipHandle, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
    // The exact comparison also rules out TTF_IDISHWND. With that flag uId would be a window
    // handle and the rectangle would not be used; without it uId is a plain number and the
    // rectangle sets the area. TTF_SUBCLASS lets the control see the window's mouse messages
    // without their being relayed.
    EXPECT_EQ(tool.uFlags, static_cast<UINT>(TTF_SUBCLASS));
    EXPECT_EQ(tool.hwnd, win.handle);
    EXPECT_EQ(tool.uId, 0u);
    RECT client;
    // The window has not been resized since the tooltip was made, so its present client area is
    // still the one the tool should cover.
    GetClientRect(win.handle, &client);
    EXPECT_TRUE(SameRect(tool.rect, client)) << RectText(tool.rect);
    EXPECT_STREQ(text, L"the tip");
}

} // namespace
