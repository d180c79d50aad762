// Keyboard pre-translation through the window objects, the dialog keys, and
// ending dialogs modeless and modal.
#include <gtest/gtest.h>

#include "wftest.h"
#include "wftest_ids.h"

namespace {

MSG KeyDown(HWND target, WPARAM key)
{
    MSG msg = {};
    msg.hwnd = target;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    msg.lParam = 1;
    return msg;
}

TEST(PreTranslate, NearestObjectAboveTheTargetAnswers)
{
    TApp* app = TestApp();
    TAskedDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    // A plain container inside the dialog and a control inside that.
    HWND box = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 60, 150, 30, dlg.handle,
                               reinterpret_cast<HMENU>(300), nullptr, nullptr);
    HWND inner = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 2, 2, 100, 20, box,
                                 reinterpret_cast<HMENU>(301), nullptr, nullptr);
    ASSERT_TRUE(box && inner);

    dlg.overrideAnswer = true;
    for (BOOL answer : {TRUE, FALSE}) {
        dlg.asked = 0;
        dlg.answer = answer;
        MSG msg = KeyDown(inner, VK_TAB);
        EXPECT_EQ(app->FilterMessage(&msg), answer != FALSE);
        EXPECT_EQ(dlg.asked, 1);
        EXPECT_EQ(dlg.lastMsg, &msg);
    }
    // A message for a window outside any framework object is nobody's.
    HWND stray = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    MSG msg = KeyDown(stray, VK_TAB);
    dlg.asked = 0;
    EXPECT_FALSE(app->FilterMessage(&msg));
    EXPECT_EQ(dlg.asked, 0);
    DestroyWindow(stray);

    {
        // A nearer object that answers false has the last word.
        TSubClass nearer;
        ASSERT_TRUE(nearer.Attach(box));
        dlg.asked = 0;
        dlg.answer = TRUE;
        msg = KeyDown(inner, VK_TAB);
        EXPECT_FALSE(app->FilterMessage(&msg));
        EXPECT_EQ(dlg.asked, 0);
        nearer.Detach();
        app->UnbindWindow(&nearer);
        nearer.handle = nullptr; // the box belongs to the dialog
    }
    {
        // A control object passes the question on to its parent object.
        TSubClassCtl nearer(&dlg);
        ASSERT_TRUE(nearer.Attach(box));
        dlg.asked = 0;
        msg = KeyDown(inner, VK_TAB);
        EXPECT_TRUE(app->FilterMessage(&msg));
        EXPECT_EQ(dlg.asked, 1);
        nearer.Detach();
        app->UnbindWindow(&nearer);
        nearer.handle = nullptr;
    }
    TSubClassCtl orphan;
    EXPECT_FALSE(orphan.PreTranslate(&msg)) << "no parent object: false";
}

// A modal dialog: the parent's modalDepth while it runs, and the id given to
// EndDlg as RunModal's result.
class TModalDlg : public TDlg {
public:
    using TDlg::TDlg;
    int endWith = 42;
    int parentDepthInside = -1;
    BOOL modalInside = FALSE;
    BOOL OnCreate(CREATESTRUCTW*) override
    {
        PostMessageW(handle, WM_APP + 5, 0, 0);
        return TRUE;
    }
    LRESULT OnAppMessage(UINT m, WPARAM, LPARAM) override
    {
        if (m == WM_APP + 5) {
            parentDepthInside = parentObj ? parentObj->modalDepth : -1;
            modalInside = isModal;
            EndDlg(endWith);
        }
        return 0;
    }
};

TEST(DialogEnd, ModalReturnsTheEndId)
{
    TestApp();
    TWin owner;
    ASSERT_TRUE(owner.CreateW(nullptr, L"owner", WS_OVERLAPPEDWINDOW, 0, nullptr));
    for (int id : {42, IDOK, 8}) {
        TModalDlg dlg(MAKEINTRESOURCEW(IDD_BASIC), &owner);
        dlg.endWith = id;
        EXPECT_EQ(dlg.RunModal(), id);
        EXPECT_EQ(dlg.parentDepthInside, 1);
        EXPECT_TRUE(dlg.modalInside);
        EXPECT_FALSE(dlg.isModal);
        EXPECT_EQ(owner.modalDepth, 0);
        EXPECT_EQ(dlg.handle, nullptr);
    }
}

// Modal dialogs leave the dialog keys to their own loop.
TEST(DialogEnd, ModalPreTranslateOnlyAccelerators)
{
    TestApp();
    TDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    MSG msg = KeyDown(dlg.GetItem(IDC_EDIT1), VK_RETURN);
    dlg.isModal = TRUE;
    EXPECT_FALSE(dlg.PreTranslate(&msg));
    EXPECT_TRUE(IsWindow(dlg.handle));
    dlg.isModal = FALSE;
    ACCEL accel = {FVIRTKEY, VK_F5, 77};
    HACCEL table = CreateAcceleratorTableW(&accel, 1);
    dlg.SetAccelTable(table);
    MSG f5 = KeyDown(dlg.GetItem(IDC_EDIT1), VK_F5);
    EXPECT_TRUE(dlg.PreTranslate(&f5));
    dlg.SetAccelTable(nullptr);
    DestroyAcceleratorTable(table);
}

} // namespace
