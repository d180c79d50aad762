// Misuse of the framework that must be refused cleanly, and the states that
// must not outlive a window: a second window for a bound object, two objects
// on one window, objects filed elsewhere, missing items, dead tooltips, and
// waits whose window goes.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "wftest.h"
#include "wftest_ids.h"

namespace {

HWND NewEdit()
{
    return CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
}

WNDPROC ProcOf(HWND h) { return reinterpret_cast<WNDPROC>(GetWindowLongW(h, GWL_WNDPROC)); }

// A watchdog for waits that might never end: a thread timer that posts the
// quit (which ends any wait) and notes that it had to.
class Watchdog {
public:
    explicit Watchdog(UINT ms)
    {
        fired = false;
        id_ = SetTimer(nullptr, 0, ms, Fire);
    }
    ~Watchdog()
    {
        KillTimer(nullptr, id_);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    static bool fired;

private:
    static void CALLBACK Fire(HWND, UINT, UINT_PTR, DWORD)
    {
        fired = true;
        PostQuitMessage(0);
    }
    UINT_PTR id_;
};
bool Watchdog::fired = false;

// Every way of giving a bound object a second window is refused, and the
// object stays filed under its first window, where lookups find it.
TEST(Misuse, BoundObjectGetsNoSecondWindow)
{
    TApp* app = TestApp();
    int before = app->winTable->Count();

    TWin win;
    ASSERT_TRUE(win.CreateW(nullptr, L"one", WS_OVERLAPPEDWINDOW, 0, nullptr));
    HWND first = win.handle;
    EXPECT_FALSE(win.CreateW(nullptr, L"two", WS_OVERLAPPEDWINDOW, 0, nullptr));
    EXPECT_EQ(win.handle, first);

    TDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    HWND dialog = dlg.handle;
    EXPECT_FALSE(dlg.CreateModeless(nullptr));
    {
        Watchdog watchdog(60000); // a modal run that was not refused would never end
        EXPECT_EQ(dlg.RunModal(), -1) << "a modal run would have re-keyed the object";
        EXPECT_FALSE(Watchdog::fired);
    }
    EXPECT_EQ(dlg.handle, dialog);
    EXPECT_FALSE(dlg.isModal);

    HWND edit = NewEdit(), edit2 = NewEdit();
    TSubClass sub;
    ASSERT_TRUE(sub.Attach(edit));
    EXPECT_FALSE(sub.Attach(edit2));
    EXPECT_EQ(sub.handle, edit);
    EXPECT_NE(ProcOf(edit2), SharedWindowProc) << "the refused window keeps its own procedure";
    EXPECT_EQ(app->winTable->FindWindowObj(edit2), nullptr);

    for (TWin* w : {&win, static_cast<TWin*>(&dlg), static_cast<TWin*>(&sub)}) {
        EXPECT_EQ(app->winTable->FindWindowObj(w->handle), w);
        EXPECT_EQ(w->key, WindowKey(w->handle));
    }
    EXPECT_EQ(app->winTable->Count(), before + 3);
    DestroyWindow(edit2);
}

// A second object on a subclassed (or framework) window would hand every
// unhandled message back to the shared procedure for ever.  The overflow
// that follows looks like success under this Wine, so nothing goes through
// the window unless the refusal held (Process.TwoSubclassesOnOneWindow runs
// it in a child that proves it got past).
TEST(Misuse, OneObjectPerWindow)
{
    TApp* app = TestApp();
    HWND edit = NewEdit();
    TSubClass first, second;
    ASSERT_TRUE(first.Attach(edit));
    ASSERT_FALSE(second.Attach(edit));
    EXPECT_EQ(second.handle, nullptr);
    EXPECT_EQ(second.prior, nullptr);
    EXPECT_EQ(second.previousProc, nullptr);
    EXPECT_EQ(app->winTable->FindWindowObj(edit), &first);

    // Unhandled messages still reach the edit, once.
    SetWindowTextW(edit, L"still works");
    wchar_t text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_STREQ(text, L"still works");

    TWin framework;
    ASSERT_TRUE(framework.CreateW(nullptr, L"framework", WS_OVERLAPPEDWINDOW, 0, nullptr));
    ASSERT_FALSE(second.Attach(framework.handle));
    EXPECT_EQ(app->winTable->FindWindowObj(framework.handle), &framework);
    EXPECT_TRUE(SetWindowTextW(framework.handle, L"no loop"));
}

TEST(Misuse, FailedAttachLeavesNothingFiled)
{
    TApp* app = TestApp();
    int before = app->winTable->Count();
    HWND noOne = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7FFF0));
    TSubClass sub;
    EXPECT_FALSE(sub.Attach(noOne));
    EXPECT_EQ(sub.handle, nullptr);
    EXPECT_EQ(sub.prior, nullptr);
    EXPECT_EQ(app->winTable->FindWindowObj(noOne), nullptr);
    EXPECT_EQ(app->winTable->Count(), before);

    // The object can still be attached properly afterwards.
    HWND edit = NewEdit();
    EXPECT_TRUE(sub.Attach(edit));
    EXPECT_EQ(app->winTable->Count(), before + 1);
}

// Objects leaving the table: one filed in some other table must not lower
// the application's count, and a detached object that is still filed is
// taken out exactly once.
TEST(Misuse, DestroyedObjectsKeepTheCountRight)
{
    TApp* app = TestApp();
    int before = app->winTable->Count();
    TWinHashTbl other(7);
    other.ownsEntries = false;
    {
        TWin elsewhere;
        other.Insert(&elsewhere, 5);
        ASSERT_EQ(other.Count(), 1);
    }
    EXPECT_EQ(app->winTable->Count(), before);

    HWND edit = NewEdit();
    auto* sub = new TSubClass;
    ASSERT_TRUE(sub->Attach(edit));
    ASSERT_TRUE(sub->Detach());
    EXPECT_EQ(app->winTable->Count(), before + 1) << "a detached object stays filed";
    delete sub;
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(app->winTable->FindWindowObj(edit), nullptr);
    EXPECT_EQ(app->winTable->Count(), before);
}

TEST(Misuse, AnchorOfAMissingItemIsRefused)
{
    TestApp();
    TDlg dlg(MAKEINTRESOURCEW(IDD_SIZABLE));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    EXPECT_EQ(dlg.AnchorItem(9999, 0), -1);
    EXPECT_EQ(dlg.anchorCount, 0);
    ASSERT_EQ(dlg.AnchorItem(IDC_ANCHORED, 0), 0);
    EXPECT_EQ(dlg.AnchorItem(9999, ANCHOR_FIX_X), -1);
    EXPECT_EQ(dlg.anchors[0].flags, 0u);

    RECT r = dlg.initialRect;
    SetWindowPos(dlg.handle, nullptr, 0, 0, r.right - r.left + 20, r.bottom - r.top + 10,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(dlg.RelayoutItems());
}

// The growth of a dialog is measured from its template size even when it
// was given its rectangle before its first window.
TEST(Misuse, RectangleGivenBeforeTheFirstWindow)
{
    TestApp();
    RECT templateRect, itemAtTemplate;
    {
        TDlg plain(MAKEINTRESOURCEW(IDD_SIZABLE));
        ASSERT_TRUE(plain.CreateModeless(nullptr));
        GetWindowRect(plain.handle, &templateRect);
        GetWindowRect(plain.GetItem(IDC_ANCHORED), &itemAtTemplate);
        MapWindowPoints(nullptr, plain.handle, reinterpret_cast<POINT*>(&itemAtTemplate), 2);
    }
    int w = templateRect.right - templateRect.left, h = templateRect.bottom - templateRect.top;

    TDlg dlg(MAKEINTRESOURCEW(IDD_SIZABLE));
    dlg.winRect = {60, 50, 60 + w + 40, 50 + h + 30};
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    RECT now;
    GetWindowRect(dlg.handle, &now);
    EXPECT_TRUE(SameRect(now, dlg.winRect)) << RectText(now);
    EXPECT_EQ(dlg.initialRect.right - dlg.initialRect.left, w) << RectText(dlg.initialRect);
    EXPECT_EQ(dlg.initialRect.bottom - dlg.initialRect.top, h);

    ASSERT_EQ(dlg.AnchorItem(IDC_ANCHORED, 0), 0);
    ASSERT_TRUE(dlg.RelayoutItems());
    RECT item;
    GetWindowRect(dlg.GetItem(IDC_ANCHORED), &item);
    MapWindowPoints(nullptr, dlg.handle, reinterpret_cast<POINT*>(&item), 2);
    EXPECT_EQ(item.left - itemAtTemplate.left, 40) << "moved by the growth, not by the whole size";
    EXPECT_EQ(item.top - itemAtTemplate.top, 30);
}

// A tooltip that is gone is forgotten: no stale handle, no reported success.
TEST(Misuse, DeadTooltipIsForgotten)
{
    TestApp();
    TDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    ASSERT_TRUE(dlg.CreateTooltip(L"tip", 0, 0));
    HWND tip = dlg.tooltipHandle;
    DestroyWindow(dlg.handle); // not through the object: the tooltip goes with its owner
    EXPECT_FALSE(IsWindow(tip));
    EXPECT_EQ(dlg.tooltipHandle, nullptr);
    EXPECT_FALSE(dlg.DestroyTooltip());

    // Destroyed behind the object's back while its window lives on.
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    ASSERT_TRUE(dlg.CreateTooltip(L"tip", 0, 0));
    DestroyWindow(dlg.tooltipHandle);
    EXPECT_FALSE(dlg.DestroyTooltip());
    EXPECT_EQ(dlg.tooltipHandle, nullptr);
}

// Destroys its own window from a posted message or from a timer.
class TGoneWin : public TWin {
public:
    LRESULT OnAppMessage(UINT m, WPARAM, LPARAM) override
    {
        if (m == WM_APP + 3)
            DestroyHandle();
        return 1;
    }
    BOOL OnTimer(WPARAM id, TIMERPROC) override
    {
        if (id == 7)
            DestroyHandle();
        return TRUE;
    }
};

TEST(Waits, WindowDestroyedDuringTheWaitEndsIt)
{
    TestApp();
    for (bool byTimer : {false, true}) {
        SCOPED_TRACE(byTimer ? "destroyed by a timer" : "destroyed by a posted message");
        TGoneWin win;
        ASSERT_TRUE(win.CreateW(nullptr, L"gone", WS_OVERLAPPEDWINDOW, 0, nullptr));
        DrainMessages();
        if (byTimer)
            win.StartTimer(7, 10, nullptr);
        else
            win.PostMessageWide(WM_APP + 3, 0, 0);
        Watchdog watchdog(30000); // before the wait would end by itself
        EXPECT_FALSE(win.PumpMessagesFor(60000)) << "the window went during the wait";
        EXPECT_FALSE(Watchdog::fired) << "the wait ran on until the watchdog's quit";
        EXPECT_EQ(win.handle, nullptr);
        EXPECT_FALSE(win.waitBusy);
    }
}

// Another window's timer with the wait's id is that window's business: it is
// dispatched to it, and the wait goes on.
TEST(Waits, AnotherWindowsTimerDoesNotEndTheWait)
{
    TestApp();
    class TOther : public TWin {
    public:
        TWin* waiter = nullptr;
        int seen = 0;
        BOOL waiterBusy = FALSE;
        BOOL OnTimer(WPARAM id, TIMERPROC) override
        {
            if (id == WAIT_TIMER_ID) {
                seen++;
                waiterBusy = waiter->waitBusy;
                StopTimer(WAIT_TIMER_ID);
            }
            return TRUE;
        }
    };
    TWin waiter;
    TOther other;
    other.waiter = &waiter;
    ASSERT_TRUE(waiter.CreateW(nullptr, L"waiter", WS_OVERLAPPEDWINDOW, 0, nullptr));
    ASSERT_TRUE(other.CreateW(nullptr, L"other", WS_OVERLAPPEDWINDOW, 0, nullptr));
    DrainMessages();
    ASSERT_TRUE(other.StartTimer(WAIT_TIMER_ID, 10, nullptr));
    EXPECT_TRUE(waiter.PumpMessagesFor(500));
    EXPECT_EQ(other.seen, 1);
    EXPECT_TRUE(other.waiterBusy) << "the other window's timer ended the wait";
}

// A dialog run modal and ended by DestroyHandle answers IDCANCEL, also when
// it is the application's main window (whose end posts the quit).
TEST(Dialog, DestroyHandleEndsAModalRunWithCancel)
{
    TApp* app = TestApp();
    class TEnding : public TDlg {
    public:
        using TDlg::TDlg;
        BOOL OnCreate(CREATESTRUCTW* cs) override
        {
            PostMessageWide(WM_APP + 4, 0, 0);
            return TDlg::OnCreate(cs);
        }
        LRESULT OnAppMessage(UINT m, WPARAM, LPARAM) override
        {
            if (m == WM_APP + 4)
                DestroyHandle();
            return 1;
        }
    };
    for (bool asMain : {false, true}) {
        SCOPED_TRACE(asMain ? "as the main window" : "as a plain dialog");
        TEnding dlg(MAKEINTRESOURCEW(IDD_BASIC));
        DrainMessages();
        if (asMain) {
            app->mainWindow = &dlg;
            app->exitCode = 12;
        }
        INT_PTR result;
        {
            Watchdog watchdog(60000);
            result = dlg.RunModal();
            EXPECT_FALSE(Watchdog::fired);
            if (asMain) {
                MSG msg;
                ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the main window's quit";
                EXPECT_EQ(msg.wParam, 12u);
            }
        }
        app->mainWindow = nullptr;
        app->exitCode = 0;
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(dlg.handle, nullptr);
        EXPECT_FALSE(dlg.isModal);
    }
}

} // namespace
