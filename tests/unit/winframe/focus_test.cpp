// Tests that need the keyboard focus or the foreground: they run one at a
// time (another process taking the foreground would move the focus).
#include <gtest/gtest.h>

#include <cstring>

#include "testlib.h"
#include "wftest.h"
#include "wftest_ids.h"

namespace {

// Which edit (1 or 2, 0 for neither) has the focus after Tab is pressed in
// the first edit of a shown dialog, through the real queue.
int FocusAfterTab(bool controlVariant)
{
    TestApp();
    TAskedDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
    EXPECT_TRUE(dlg.CreateModeless(nullptr));
    ShowWindow(dlg.handle, SW_SHOWNORMAL);
    HWND edit1 = dlg.GetItem(IDC_EDIT1), edit2 = dlg.GetItem(IDC_EDIT2);
    TSubClass plain;
    TSubClassCtl control(&dlg);
    TSubClass& sub = controlVariant ? static_cast<TSubClass&>(control) : plain;
    EXPECT_TRUE(sub.Attach(edit1));
    SetForegroundWindow(dlg.handle);
    SetFocus(edit1);
    DrainMessages();
    if (GetFocus() != edit1) { // the foreground went elsewhere before the key
        dlg.EndDlg(IDCANCEL);
        return 0;
    }
    dlg.asked = 0;
    PostMessageW(edit1, WM_KEYDOWN, VK_TAB, 0x000F0001);
    DrainMessages();
    EXPECT_EQ(dlg.asked, controlVariant ? 1 : 0);
    HWND focus = GetFocus();
    int which = focus == edit1 ? 1 : focus == edit2 ? 2 : 0;
    dlg.EndDlg(IDCANCEL);
    return which;
}

// No edit focused at all means another program took the foreground while the
// key went through (tests outside this lock open windows too): that run
// tells nothing, so it is tried again, a few times at most.
int FocusAfterTabSettled(bool controlVariant)
{
    int which = 0;
    for (int attempt = 0; attempt < 5 && which == 0; attempt++)
        which = FocusAfterTab(controlVariant);
    return which;
}

TEST(PreTranslate, TabMovesOnInControlSubclassOnly)
{
    EXPECT_EQ(FocusAfterTabSettled(true), 2);
    EXPECT_EQ(FocusAfterTabSettled(false), 1);
}

// The dialog's keys and the standard command ids end a modeless dialog.
TEST(DialogEnd, EnterEscAndStandardIds)
{
    TestApp();
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        int ended; // 0: stays open
    };
    const Case cases[] = {
        {"Enter", WM_KEYDOWN, VK_RETURN, IDOK},
        {"Esc", WM_KEYDOWN, VK_ESCAPE, IDCANCEL},
        {"IDOK", WM_COMMAND, IDOK, IDOK},
        {"IDNO", WM_COMMAND, IDNO, IDNO},
        {"id 8", WM_COMMAND, IDC_EIGHT, 0},
        {"id 0", WM_COMMAND, 0, 0},
        {"WM_CLOSE", WM_CLOSE, 0, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAskedDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
        ASSERT_TRUE(dlg.CreateModeless(nullptr));
        ShowWindow(dlg.handle, SW_SHOWNORMAL);
        HWND edit1 = dlg.GetItem(IDC_EDIT1);
        SetForegroundWindow(dlg.handle);
        SetFocus(edit1);
        DrainMessages();
        PostMessageW(c.message == WM_KEYDOWN ? edit1 : dlg.handle, c.message, c.wParam, c.message == WM_KEYDOWN ? 1 : 0);
        DrainMessages();
        if (c.ended) {
            EXPECT_EQ(dlg.ended, std::vector<int>{c.ended});
            EXPECT_EQ(dlg.handle, nullptr);
        } else {
            EXPECT_TRUE(dlg.ended.empty());
            EXPECT_TRUE(IsWindow(dlg.handle));
        }
    }
}

// A message box raises its owner's modalDepth while it is open.  A thread
// timer looks at the box from inside its modal loop and presses OK.
struct BoxSeen {
    TWin* owner = nullptr;
    int depth = -1;
    std::wstring caption, text;
    bool pressed = false;
};
BoxSeen* boxSeen = nullptr;

BOOL CALLBACK FindOwnBox(HWND h, LPARAM l)
{
    wchar_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    if (wcscmp(cls, L"#32770") || !IsWindowVisible(h))
        return TRUE;
    *reinterpret_cast<HWND*>(l) = h;
    return FALSE;
}

void CALLBACK LookAtBox(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindOwnBox, reinterpret_cast<LPARAM>(&box));
    if (!box || boxSeen->pressed)
        return;
    KillTimer(nullptr, id);
    boxSeen->depth = boxSeen->owner->modalDepth;
    wchar_t text[64] = {};
    GetWindowTextW(box, text, 64);
    boxSeen->caption = text;
    GetDlgItemTextW(box, 0xFFFF, text, 64);
    boxSeen->text = text;
    boxSeen->pressed = true;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST(Wrappers, MessageBoxRaisesModalDepth)
{
    TestApp();
    TWin win;
    win.winRect = {30, 30, 330, 230};
    ASSERT_TRUE(win.CreateW(nullptr, L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, nullptr));
    BoxSeen seen;
    seen.owner = &win;
    boxSeen = &seen;
    SetTimer(nullptr, 0, 50, LookAtBox);
    EXPECT_EQ(win.MessageBoxUtf8("Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC", MB_OKCANCEL), IDOK);
    boxSeen = nullptr;
    EXPECT_TRUE(seen.pressed);
    EXPECT_EQ(seen.depth, 1);
    EXPECT_EQ(win.modalDepth, 0);
    EXPECT_EQ(seen.caption, L"\u65E5\u672C");
    EXPECT_EQ(seen.text, L"Gr\u00FC\u00DFe");
}

TEST(Wrappers, ForceForegroundBringsTheWindowForward)
{
    TestApp();
    TWin win;
    win.winRect = {10, 10, 210, 110};
    ASSERT_TRUE(win.CreateW(nullptr, L"front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, nullptr));
    UINT before = 0xdeadbeef;
    SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &before, 0);
    EXPECT_TRUE(win.ForceForeground());
    EXPECT_EQ(GetForegroundWindow(), win.handle);
    UINT after = 0xdeadbeef;
    SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &after, 0);
    EXPECT_EQ(after, before) << "the lock timeout is put back";
}

std::wstring ProbeCommand(const wchar_t* mode)
{
    return std::wstring(L"\"") + VELTO_TEST_BIN_W L"\\wfprobe.exe\" " + mode;
}

struct FindBox {
    DWORD pid;
    HWND box = nullptr;
};

// The visible dialog-class window of a process (a message box).
BOOL CALLBACK FindBoxProc(HWND h, LPARAM l)
{
    auto* f = reinterpret_cast<FindBox*>(l);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    char cls[32] = {};
    GetClassNameA(h, cls, sizeof cls);
    if (pid == f->pid && !strcmp(cls, "#32770") && IsWindowVisible(h)) {
        f->box = h;
        return FALSE;
    }
    return TRUE;
}

// Running out of memory in a handler ends the program there, with its box
// and exit code 1; nothing unwinds into the system.
TEST(Process, OutOfMemoryInHandlerEndsTheProgram)
{
    vt::Process p;
    ASSERT_TRUE(p.Start(ProbeCommand(L"nomemory")));
    // Answer the box once it shows (or stop looking when the program ends
    // without one).
    FindBox find{p.Id()};
    vt::WaitUntil([&] {
        EnumWindows(FindBoxProc, reinterpret_cast<LPARAM>(&find));
        return find.box || p.Wait(0) != STILL_ACTIVE;
    }, 120000);
    const bool answered = find.box != nullptr;
    if (answered) {
        char text[128] = {};
        GetDlgItemTextA(find.box, 0xFFFF, text, sizeof text);
        EXPECT_NE(strstr(text, "Out of memory"), nullptr) << text;
        PostMessageA(find.box, WM_COMMAND, IDOK, 0);
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(p.Wait(30000), 1u);
}

} // namespace
