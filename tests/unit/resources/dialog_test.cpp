// Dialog 149 as the system builds it from setup.exe: the template that the
// thread's UI language selects, its controls in tab order with their places,
// and a screenshot of the window for docs/screenshots.  Built twice and run in
// an English and a Japanese Wine locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog149_rows.h"
#include "resource_ids.h"
#include "resstr.h"
#include "test_paths.h"
#include "testlib.h"

namespace {
#if VELTO_EXPECT_JAPANESE
#define SetupDialogWindow SetupDialogWindowJapanese
const DialogLayout& kLayout = kJapaneseDialog;
#else
#define SetupDialogWindow SetupDialogWindowEnglish
const DialogLayout& kLayout = kEnglishDialog;
#endif

INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

std::wstring Text(HWND w)
{
    wchar_t buffer[256] = {};
    GetWindowTextW(w, buffer, 256);
    return buffer;
}

TEST(SetupDialogWindow, ControlsStandAsTheTemplateSaysAndAScreenshotIsSaved)
{
    HMODULE setup = LoadLibraryExW(VELTO_SETUP_EXE_W, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(setup, nullptr);
    LoadLibraryW(L"comctl32.dll"); // registers the progress bar class
    ResourceInstance = setup;
    InitUiLanguage();

    // The loader picks the template of the thread's language.
    HRSRC found = FindResourceW(setup, MAKEINTRESOURCEW(IDD_SETUP), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, FindResourceExW(setup, RT_DIALOG, MAKEINTRESOURCEW(IDD_SETUP), kLayout.lang));
    auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(setup, found)));
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate, nullptr, DialogProc, 0);
    ASSERT_NE(dialog, nullptr);

    EXPECT_EQ(Text(dialog), L"Velto Setup");
    RECT size = {0, 0, kLayout.cx, kLayout.cy};
    MapDialogRect(dialog, &size);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    // Children in creation order, which is the tab order.
    std::vector<HWND> children;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        children.push_back(c);
    ASSERT_EQ(children.size(), kLayout.count);
    for (size_t i = 0; i < children.size(); i++) {
        const DialogRow& want = kLayout.rows[i];
        SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(want.id));
        HWND c = children[i];
        EXPECT_EQ(GetDlgCtrlID(c), want.id);
        EXPECT_EQ(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE, want.style & WS_VISIBLE);
        // The system maps place and size separately: x, y, width, height.
        RECT place = {want.x, want.y, want.cx, want.cy};
        MapDialogRect(dialog, &place);
        RECT got;
        GetWindowRect(c, &got);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
        EXPECT_EQ(got.left, place.left);
        EXPECT_EQ(got.top, place.top);
        EXPECT_EQ(got.right - got.left, place.right);
        EXPECT_EQ(got.bottom - got.top, place.bottom);
        EXPECT_EQ(Text(c), want.text);
        // Button and check-box texts fit on one line in the dialog's font
        // (hidden ones too: the dialog shows some of them later).
        LONG kind = GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK;
        wchar_t className[32] = {};
        GetClassNameW(c, className, 32);
        // The Japanese template keeps the English text of the hidden 1142 in its small box.
        bool ours = !(VELTO_EXPECT_JAPANESE && want.id == IDC_EXTRACT_ONLY_CHECK);
        if (ours && !_wcsicmp(className, L"Button") && kind != BS_GROUPBOX && want.text[0]) {
            HDC dc = GetDC(c);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
            SIZE extent = {};
            GetTextExtentPoint32W(dc, want.text, static_cast<int>(wcslen(want.text)), &extent);
            SelectObject(dc, old);
            ReleaseDC(c, dc);
            LONG room = place.right - (kind == BS_AUTOCHECKBOX ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 4);
            EXPECT_LE(extent.cx, room) << "text cut off";
        }
    }
    // Tab order: from the edit box on, the shown tab stops in template order.
    std::vector<int> tabs;
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    for (HWND c = first; c && tabs.size() < 20;) {
        tabs.push_back(GetDlgCtrlID(c));
        c = GetNextDlgTabItem(dialog, c, FALSE);
        if (c == first)
            break;
    }
    std::vector<int> wantTabs;
    for (size_t i = 0; i < kLayout.count; i++)
        if ((kLayout.rows[i].style & (WS_VISIBLE | WS_TABSTOP)) == (WS_VISIBLE | WS_TABSTOP))
            wantTabs.push_back(kLayout.rows[i].id);
    EXPECT_EQ(tabs, wantTabs);

    SetDlgItemTextW(dialog, IDC_INSTALL_FOLDER, L"C:\\Program Files\\Velto");
    CheckDlgButton(dialog, IDC_DESKTOP, BST_CHECKED);
    CheckDlgButton(dialog, IDC_STARTUP, BST_CHECKED);
    SetWindowPos(dialog, HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(dialog);
    EXPECT_TRUE(vt::SaveWindowScreenshot(dialog, VELTO_SCREENSHOT_W));
    DestroyWindow(dialog);
}
} // namespace
