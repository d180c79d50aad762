// Binding window objects to their handles, creation failures, re-creation at
// the last rectangle, and the quit that only the main window posts.
#include <gtest/gtest.h>

#include "testlib.h"
#include "wftest.h"
#include "wftest_ids.h"

namespace {

// Notes what the very first message of its window finds.
class TFirstMessageWin : public TWin {
public:
    int messages = 0;
    HWND handleAtFirst = nullptr;
    TWin* foundAtFirst = nullptr;
    bool failNcCreate = false;
    // Records first and processes afterwards, so that even a message refused here has been counted
    // and looked up.
    LRESULT Dispatch(UINT m, WPARAM w, LPARAM l) override
    {
        // The lookup has to happen inside the message. After creation has returned, a bound object
        // would no longer tell whether it was bound in time for its first message.
        if (messages++ == 0) {
            handleAtFirst = handle;
            foundAtFirst = CurrentApp->winTable->FindWindowObj(handle);
        }
        // Answering FALSE to WM_NCCREATE makes the system abandon the window, and the creation
        // call returns null.
        if (m == WM_NCCREATE && failNcCreate)
            return FALSE;
        return TWin::Dispatch(m, w, l);
    }
};

TEST(Binding, FirstMessageFindsObjectBound)
{
    TApp* app = TestApp();
    // Counts are compared relative to this value, so the test does not depend on what else the
    // table holds.
    int before = app->winTable->Count();
    TFirstMessageWin win;
    ASSERT_TRUE(win.CreateW(nullptr, L"first", WS_OVERLAPPEDWINDOW, 0, nullptr));
    EXPECT_GT(win.messages, 0);
    EXPECT_NE(win.handleAtFirst, nullptr);
    EXPECT_EQ(win.handleAtFirst, win.handle);
    EXPECT_EQ(win.foundAtFirst, &win);
    EXPECT_EQ(app->windowBeingCreated, nullptr);
    EXPECT_EQ(app->winTable->Count(), before + 1);
    EXPECT_EQ(win.key, WindowKey(win.handle));

    // Class and key as the application defines them.
    wchar_t cls[64] = {};
    GetClassNameW(win.handle, cls, 64);
    EXPECT_EQ(std::wstring(cls), L"tapp_" + std::to_wstring(GetCurrentProcessId()));
    EXPECT_STREQ(app->classNameAnsi, vt::Narrow(cls).c_str());

    // Copied because destruction clears win.handle, while the lookup afterwards needs the old
    // value to show that the table entry is gone.
    HWND h = win.handle;
    ASSERT_TRUE(win.DestroyHandle());
    EXPECT_EQ(win.handle, nullptr);
    EXPECT_EQ(win.prior, nullptr) << "unbound at WM_NCDESTROY";
    EXPECT_EQ(app->winTable->FindWindowObj(h), nullptr);
    EXPECT_EQ(app->winTable->Count(), before);
}

// The text forms of creation: null or empty class means the application's.
TEST(Binding, CreateFromAnsiAndUtf8Texts)
{
    TestApp();
    wchar_t title[32], cls[64];
    TWin utf8;
    // The six escaped bytes are two UTF-8 characters of three bytes each. Read in the ANSI code
    // page they would give a different title. The space after the last escape also ends it, since
    // a hex escape takes in all hex digits that follow.
    ASSERT_TRUE(utf8.CreateUtf8(nullptr, "\xE6\x97\xA5\xE6\x9C\xAC title", WS_OVERLAPPEDWINDOW, 0, nullptr));
    GetWindowTextW(utf8.handle, title, 32);
    EXPECT_STREQ(title, L"\u65E5\u672C title");
    GetClassNameW(utf8.handle, cls, 64);
    EXPECT_STREQ(cls, CurrentApp->className);

    TWin ansi;
    // An empty class name selects the application's class just as null does, and a null title
    // gives an empty one, for which GetWindowTextW returns 0.
    ASSERT_TRUE(ansi.CreateAnsi("", nullptr, WS_OVERLAPPEDWINDOW, 0, nullptr));
    EXPECT_EQ(GetWindowTextW(ansi.handle, title, 32), 0);
    GetClassNameW(ansi.handle, cls, 64);
    EXPECT_STREQ(cls, CurrentApp->className);

    TWin edit;
    ASSERT_TRUE(edit.CreateAnsi("EDIT", "plain", WS_POPUP, 0, nullptr));
    GetWindowTextW(edit.handle, title, 32);
    EXPECT_STREQ(title, L"plain");
    EXPECT_EQ(CurrentApp->winTable->FindWindowObj(edit.handle), nullptr)
        << "a window of another class never reaches the shared procedure";
    EXPECT_EQ(CurrentApp->windowBeingCreated, nullptr) << "and cannot bind the object later";
}

TEST(Binding, SerialsCountUp)
{
    TestApp();
    TWin a, b;
    // Locals are constructed in the order they are declared, so b takes the number right after a.
    EXPECT_EQ(b.serial, a.serial + 1);
    EXPECT_GE(a.serial, 1);
}

TEST(Binding, FailedCreateLeavesObjectUnbound)
{
    TApp* app = TestApp();
    int before = app->winTable->Count();
    {
        // No such class: the system sends no message at all.
        TWin win;
        EXPECT_FALSE(win.CreateW(L"no_such_class_here", L"x", WS_OVERLAPPEDWINDOW, 0, nullptr));
        EXPECT_EQ(win.handle, nullptr);
        EXPECT_EQ(win.prior, nullptr);
        EXPECT_EQ(app->windowBeingCreated, nullptr) << "no stale pointer to a failed object";
    }
    {
        // Refused at WM_NCCREATE: the first messages had bound it.
        TFirstMessageWin win;
        // The first message arrives and binds the object, then creation is refused. The null
        // handle and prior below therefore show a binding undone, not one that never took place.
        win.failNcCreate = true;
        EXPECT_FALSE(win.CreateW(nullptr, L"refused", WS_OVERLAPPEDWINDOW, 0, nullptr));
        EXPECT_GT(win.messages, 0);
        EXPECT_EQ(win.foundAtFirst, &win);
        EXPECT_EQ(win.handle, nullptr);
        EXPECT_EQ(win.prior, nullptr);
    }
    EXPECT_EQ(app->winTable->Count(), before);
}

TEST(Binding, UntouchedRectangleMeansDefaultPositionAndNoSize)
{
    TestApp();
    // The window's winRect is left as constructed, which is what makes the creation ask for
    // default values.
    class TCreateRect : public TWin {
    public:
        CREATESTRUCTW seen = {};
        BOOL OnCreate(CREATESTRUCTW* cs) override
        {
            // Copied as a whole because the system's structure is valid only during the message.
            // Only its numbers are read later.
            seen = *cs;
            // FALSE does not refuse the creation here: the assertion below expects the window to
            // exist.
            return FALSE;
        }
    } win;
    ASSERT_TRUE(win.CreateW(nullptr, L"rect", WS_POPUP, 0, nullptr));
    // The system turns CW_USEDEFAULT for a popup into 0 before WM_CREATE.
    EXPECT_EQ(win.seen.x, 0);
    EXPECT_EQ(win.seen.y, 0);
    EXPECT_EQ(win.seen.cx, 0);
    EXPECT_EQ(win.seen.cy, 0);
    RECT now;
    GetWindowRect(win.handle, &now);
    EXPECT_TRUE(SameRect(win.initialRect, now)) << "initialRect read at WM_CREATE";
}

TEST(Binding, RecreatedWindowOpensWhereTheLastOneWas)
{
    TestApp();
    TWin win;
    // Set before creation, so that the first window opens at a known place and not at one the
    // system chooses.
    win.winRect = {100, 100, 400, 300};
    ASSERT_TRUE(win.CreateW(nullptr, L"again", WS_OVERLAPPEDWINDOW, 0, nullptr));
    SetWindowPos(win.handle, nullptr, 150, 120, 320, 210, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(win.DestroyHandle());
    // SetWindowPos takes a width and a height, while a RECT holds edges: 150 + 320 = 470 and 120 +
    // 210 = 330.
    RECT want = {150, 120, 470, 330};
    EXPECT_TRUE(SameRect(win.winRect, want)) << RectText(win.winRect);

    ASSERT_TRUE(win.CreateW(nullptr, L"again", WS_OVERLAPPEDWINDOW, 0, nullptr));
    RECT now;
    GetWindowRect(win.handle, &now);
    EXPECT_TRUE(SameRect(now, want)) << RectText(now);

    // Destroyed while minimised: the last normal rectangle is kept.
    SetWindowPos(win.handle, nullptr, 60, 70, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    // The expected rectangle is read while the window is still normal. Once minimised,
    // GetWindowRect would report the place of the minimised window instead.
    win.ReadWindowRect();
    RECT normal = win.winRect;
    ShowWindow(win.handle, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(win.handle));
    ASSERT_TRUE(win.DestroyHandle());
    EXPECT_TRUE(SameRect(win.winRect, normal)) << RectText(win.winRect);
}

TEST(Binding, DialogKeepsFirstInitialRectAndReopensWhereItWas)
{
    TestApp();
    TDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    RECT first;
    GetWindowRect(dlg.handle, &first);
    EXPECT_TRUE(SameRect(dlg.initialRect, first)) << RectText(dlg.initialRect);
    int w = first.right - first.left, h = first.bottom - first.top;

    // Position and size both change, so reopening at the template's rectangle, or restoring just
    // one of the two, would be noticed.
    SetWindowPos(dlg.handle, nullptr, 210, 160, w + 40, h + 30, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT moved;
    GetWindowRect(dlg.handle, &moved);
    ASSERT_TRUE(dlg.EndDlg(IDOK));
    EXPECT_EQ(dlg.handle, nullptr);
    EXPECT_TRUE(SameRect(dlg.winRect, moved));

    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    RECT second;
    GetWindowRect(dlg.handle, &second);
    EXPECT_TRUE(SameRect(second, moved)) << RectText(second);
    // The second window opened 40 wider and 30 higher, so an initialRect read again at this
    // creation would differ from first. Keeping the first one gives growth a fixed base across
    // re-creations.
    EXPECT_TRUE(SameRect(dlg.initialRect, first)) << RectText(dlg.initialRect);
}

TEST(Binding, ChildStyleDialogIsNotMoved)
{
    TestApp();
    TDlg host(MAKEINTRESOURCEW(IDD_BASIC));
    ASSERT_TRUE(host.CreateModeless(nullptr));
    // Created without a winRect of its own, this dialog shows where the template alone puts a
    // child. The host is declared first and so outlives both children, as locals are destroyed in
    // reverse order.
    TDlg plain(MAKEINTRESOURCEW(IDD_CHILD), &host);
    ASSERT_TRUE(plain.CreateModeless(nullptr));
    RECT templateRect;
    GetWindowRect(plain.handle, &templateRect);

    TDlg placed(MAKEINTRESOURCEW(IDD_CHILD), &host);
    // A rectangle far from the template's size, 32 by 42. Used at creation it would show in the
    // comparison below, whereas a popup dialog would reopen at it.
    placed.winRect = {1, 2, 33, 44};
    ASSERT_TRUE(placed.CreateModeless(nullptr));
    RECT now;
    GetWindowRect(placed.handle, &now);
    EXPECT_TRUE(SameRect(now, templateRect)) << RectText(now);
}

TEST(Binding, CreateModelessFailureLeavesObjectUnbound)
{
    TestApp();
    // No dialog template is expected under this id, so creation fails before there is any window.
    // The modal call reports the same failure as -1, which cannot be mistaken for a button id such
    // as IDOK.
    TDlg dlg(MAKEINTRESOURCEW(9999));
    EXPECT_FALSE(dlg.CreateModeless(nullptr));
    EXPECT_EQ(dlg.handle, nullptr);
    EXPECT_EQ(dlg.prior, nullptr);
    EXPECT_EQ(CurrentApp->windowBeingCreated, nullptr);
    EXPECT_EQ(dlg.RunModal(), -1);
}

// Only the main window's WM_DESTROY posts the quit, with the exit code as
// its OnDestroy leaves it.
TEST(Loop, OnlyTheMainWindowPostsTheQuit)
{
    TApp* app = TestApp();
    // A quit left in the thread's queue by earlier work would be taken for one posted by this
    // test.
    DrainMessages();
    MSG msg;
    {
        TWin other;
        ASSERT_TRUE(other.CreateW(nullptr, L"other", WS_OVERLAPPEDWINDOW, 0, nullptr));
        other.DestroyHandle();
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    }
    class TMain : public TWin {
    public:
        BOOL OnDestroy() override
        {
            // Replaces the 42 set before destruction. Finding 43 in the message shows that the
            // code is read after this handler has run, not before.
            CurrentApp->SetExitCode(43);
            return FALSE;
        }
    } main;
    ASSERT_TRUE(main.CreateW(nullptr, L"main", WS_OVERLAPPEDWINDOW, 0, nullptr));
    // Assigned once the window exists and before it is destroyed, because being the main window
    // matters at WM_DESTROY.
    app->mainWindow = &main;
    app->exitCode = 42;
    main.DestroyHandle();
    // The application object is not owned by this test, while main is a local, so the pointer must
    // be cleared before main goes out of scope.
    app->mainWindow = nullptr;
    // PM_REMOVE takes the quit out of the queue. Left there, it would end the next message loop of
    // this thread at once. Its wParam carries the exit code.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 43u);
    app->exitCode = 0;
}

// A subclassed window: attach, default processing through the replaced
// procedure, detach, and the destructor's rules.
TEST(SubClass, AttachDetachAndDestruction)
{
    TApp* app = TestApp();
    HWND edit = CreateWindowExW(0, L"EDIT", L"text", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    // Read before attaching, as the reference both for what Attach saves and for what Detach puts
    // back.
    WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongW(edit, GWL_WNDPROC));
    {
        TProbe<TSubClass> sub;
        ASSERT_TRUE(sub.Attach(edit));
        EXPECT_EQ(sub.previousProc, original);
        EXPECT_EQ(sub.handle, edit);
        EXPECT_EQ(app->winTable->FindWindowObj(edit), &sub);
        EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongW(edit, GWL_WNDPROC)), SharedWindowProc);

        // Messages come through the object and unhandled ones reach the edit.
        sub.armed = true;
        SetWindowTextW(edit, L"changed");
        wchar_t text[32] = {};
        GetWindowTextW(edit, text, 32);
        sub.armed = false;
        EXPECT_STREQ(text, L"changed");
        bool sawSetText = false;
        // For OnOtherMessage the first argument is the message number. The changed text alone
        // would not prove that the object was involved, since an edit that was never subclassed
        // would change as well.
        for (const HandlerCall& c : sub.calls)
            sawSetText |= c.name == "OnOtherMessage" && c.args[0] == WM_SETTEXT;
        EXPECT_TRUE(sawSetText);

        EXPECT_TRUE(sub.Detach());
        // The first call has already restored the procedure, so there is nothing left to detach
        // and the second reports failure without changing anything.
        EXPECT_FALSE(sub.Detach());
        EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongW(edit, GWL_WNDPROC)), original);
        EXPECT_EQ(sub.handle, edit) << "a detached object keeps its handle";
        // Detaching gives up the procedure but not the binding. The entry and the handle stay, and
        // that is why the end of this scope still destroys the window.
        EXPECT_EQ(app->winTable->FindWindowObj(edit), &sub);
    }
    // The TWin part destroyed the still-existing window, and the table
    // forgot the object.
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(app->winTable->FindWindowObj(edit), nullptr);
}

TEST(SubClass, DeletingAnAttachedObjectRestoresThenDestroys)
{
    TestApp();
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    auto* sub = new TSubClass;
    ASSERT_TRUE(sub->Attach(edit));
    // Deleted without a Detach before it, so the destructor meets the window while messages still
    // go through the object.
    delete sub;
    EXPECT_FALSE(IsWindow(edit));
}

TEST(SubClass, WindowDestroyedFirstLeavesNothingToUndo)
{
    TApp* app = TestApp();
    int before = app->winTable->Count();
    TDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    TSubClassCtl ctl(&dlg);
    ASSERT_TRUE(ctl.Attach(dlg.GetItem(IDC_EDIT1)));
    // One entry for the dialog and one for the attached control.
    EXPECT_EQ(app->winTable->Count(), before + 2);
    // Ending the dialog destroys its child windows too, so the edit goes while ctl is still
    // attached. The object learns of it through the messages it receives and unbinds itself,
    // leaving its destructor no window to deal with.
    dlg.EndDlg(IDCANCEL);
    EXPECT_EQ(ctl.handle, nullptr);
    EXPECT_EQ(ctl.prior, nullptr);
    EXPECT_NE(ctl.previousProc, nullptr) << "kept, but never used again";
    EXPECT_EQ(app->winTable->Count(), before);
}

TEST(SubClass, AttachToAWindowOfNoOneFails)
{
    TestApp();
    TSubClass sub;
    // The value is meant to name no window. The failed attempt must leave previousProc null, so
    // that the Detach below finds nothing to restore.
    EXPECT_FALSE(sub.Attach(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7FFF0))));
    EXPECT_EQ(sub.previousProc, nullptr);
    EXPECT_FALSE(sub.Detach());
}

} // namespace

namespace {

// The framework's window class: double clicks, byte-aligned, arrow cursor.
TEST(Binding, WindowClassStyleAndCursor)
{
    TestApp();
    TWin win;
    ASSERT_TRUE(win.CreateW(nullptr, L"class", WS_OVERLAPPEDWINDOW, 0, nullptr));
    // These calls read the class, not the single window, so they check what the application
    // registered. The comparison is exact: an extra style bit would fail it as well.
    EXPECT_EQ(GetClassLongW(win.handle, GCL_STYLE),
              static_cast<DWORD>(CS_DBLCLKS | CS_BYTEALIGNCLIENT | CS_BYTEALIGNWINDOW));
    // LoadCursorW returns the shared system cursor, so loading it again gives the same handle and
    // the two can be compared directly.
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(win.handle, GCLP_HCURSOR)), LoadCursorW(nullptr, IDC_ARROW));
}

// Window procedures that note what reached them directly.
int recorderDestroys = 0;
// Kept outside the test because a window procedure is a plain function and cannot capture the
// test's locals.
WNDPROC recorderProcAtDestroy = nullptr;
LRESULT CALLBACK RecorderProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_DESTROY) {
        recorderDestroys++;
        // Read during WM_DESTROY itself, since the window and its procedure can no longer be
        // queried once it is gone.
        recorderProcAtDestroy = reinterpret_cast<WNDPROC>(GetWindowLongW(h, GWL_WNDPROC));
    }
    return DefWindowProcW(h, m, w, l);
}

// The destructor puts the window's own procedure back before the window is
// destroyed, so that the window's own procedure sees its end.
TEST(SubClass, DestructorRestoresTheProcedure)
{
    TestApp();
    WNDCLASSW wc = {};
    // A class with a known procedure makes the expected value certain: after restoration the
    // window must point at exactly this function.
    wc.lpfnWndProc = RecorderProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vt_recorder_class";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, L"vt_recorder_class", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_NE(h, nullptr);
    // The counter is shared state, so it is reset before the part that is measured.
    recorderDestroys = 0;
    auto* sub = new TSubClass;
    ASSERT_TRUE(sub->Attach(h));
    ASSERT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongW(h, GWL_WNDPROC)), SharedWindowProc);
    delete sub;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(recorderDestroys, 1);
    // The count alone would not settle the order, because an object still attached could pass
    // WM_DESTROY on to the same procedure. Finding RecorderProc installed at that moment shows
    // that the restoration came first.
    EXPECT_EQ(recorderProcAtDestroy, RecorderProc);
}

} // namespace
