// Dialog 149 as the system builds it from setup.exe: the template that the
// thread's UI language selects, its controls in tab order with their places,
// and a screenshot of the window for docs/screenshots.  Built twice and run in
// an English and a Japanese Wine locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resstr.h"
#include "test_paths.h"

namespace {
#if VELTO_EXPECT_JAPANESE
#define SetupDialogWindow SetupDialogWindowJapanese
constexpr WORD kLanguage = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
#else
#define SetupDialogWindow SetupDialogWindowEnglish
constexpr WORD kLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
#endif

struct Control {
    int id;
    bool shown;
    RECT place; // dialog units: x, y, width, height
    const wchar_t* text;
};

#if VELTO_EXPECT_JAPANESE
const Control kControls[] = {
    {IDOK, true, {75, 144, 59, 15}, L"開始"},
    {1155, false, {25, 144, 39, 15}, L"展開のみ"},
    {1156, false, {8, 144, 12, 15}, L""},
    {1136, true, {160, 35, 28, 14}, L"変更"},
    {1135, true, {11, 18, 177, 12}, nullptr},
    {1173, true, {5, 63, 195, 52}, L"詳細"},
    {1139, true, {16, 94, 120, 10}, L"デスクトップアイコンを作成"},
    {1142, false, {147, 94, 48, 9}, L"Extract Only"},
    {1141, false, {104, 76, 92, 10}, L"FWの確認をしない"},
    {1137, true, {16, 75, 83, 11}, L"自動起動する"},
    {1171, false, {9, 75, 186, 34}, L""},
    {-1, true, {5, 3, 195, 53}, L"インストール先フォルダー"},
    {1170, true, {6, 124, 193, 12}, L""},
    {IDCANCEL, false, {166, 145, 33, 14}, L"中止"},
};
const SIZE kDialogSize = {205, 167};
#else
const Control kControls[] = {
    {IDOK, true, {85, 136, 55, 15}, L"Start"},
    {1155, false, {33, 137, 45, 13}, L"Extract Only"},
    {1156, false, {12, 136, 11, 14}, L""},
    {1136, true, {163, 34, 37, 14}, L"Modify"},
    {1135, true, {14, 18, 186, 12}, nullptr},
    {1173, true, {8, 59, 198, 48}, L"Details"},
    {1141, true, {112, 73, 87, 10}, L"Don't confirm Firewall"},
    {1142, false, {134, 90, 55, 9}, L"Extract Only"},
    {1139, true, {21, 88, 120, 12}, L"Create shortcut on Desktop"},
    {1137, true, {21, 71, 83, 13}, L"Register to startup"},
    {1171, false, {11, 70, 192, 33}, L""},
    {-1, true, {8, 3, 198, 51}, L"Install Directory"},
    {1170, true, {9, 116, 197, 11}, L""},
    {IDCANCEL, false, {166, 136, 33, 14}, L"Cancel"},
};
const SIZE kDialogSize = {214, 160};
#endif

INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

void Pump(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

std::wstring Text(HWND w)
{
    wchar_t buffer[256] = {};
    GetWindowTextW(w, buffer, 256);
    return buffer;
}

// The window as it stands on the screen, as a 24-bit BMP file.
bool SaveScreenshot(HWND window, const wchar_t* path)
{
    RECT r;
    GetWindowRect(window, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    DWORD stride = ((width * 3 + 3) & ~3);
    DWORD imageBytes = stride * height;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + imageBytes;
    bool ok = false;
    HANDLE out = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD written;
        ok = WriteFile(out, &file, sizeof(file), &written, nullptr)
             && WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr)
             && WriteFile(out, bits, imageBytes, &written, nullptr);
        CloseHandle(out);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

TEST(SetupDialogWindow, ControlsStandAsTheTemplateSaysAndAScreenshotIsSaved)
{
    HMODULE setup = LoadLibraryExW(VELTO_SETUP_EXE_W, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(setup, nullptr);
    LoadLibraryW(L"comctl32.dll"); // registers the progress bar class
    ResourceInstance = setup;
    InitUiLanguage();

    // The loader picks the template of the thread's language.
    HRSRC found = FindResourceW(setup, MAKEINTRESOURCEW(149), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, FindResourceExW(setup, RT_DIALOG, MAKEINTRESOURCEW(149), kLanguage));
    auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(setup, found)));
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate, nullptr, DialogProc, 0);
    ASSERT_NE(dialog, nullptr);

    EXPECT_EQ(Text(dialog), L"Velto Setup");
    RECT size = {0, 0, kDialogSize.cx, kDialogSize.cy};
    MapDialogRect(dialog, &size);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    // Children in creation order, which is the tab order.
    std::vector<HWND> children;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        children.push_back(c);
    ASSERT_EQ(children.size(), std::size(kControls));
    for (size_t i = 0; i < children.size(); i++) {
        const Control& want = kControls[i];
        SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(want.id));
        HWND c = children[i];
        EXPECT_EQ(GetDlgCtrlID(c), want.id);
        EXPECT_EQ((GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) != 0, want.shown);
        // The system maps place and size separately: x, y, width, height.
        RECT place = want.place;
        MapDialogRect(dialog, &place);
        RECT got;
        GetWindowRect(c, &got);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
        EXPECT_EQ(got.left, place.left);
        EXPECT_EQ(got.top, place.top);
        EXPECT_EQ(got.right - got.left, place.right);
        EXPECT_EQ(got.bottom - got.top, place.bottom);
        if (want.text) {
            EXPECT_EQ(Text(c), want.text);
        }
        // Button and check-box texts fit on one line in the dialog's font
        // (hidden ones too: the dialog shows some of them later).
        LONG kind = GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK;
        wchar_t className[32] = {};
        GetClassNameW(c, className, 32);
        // The Japanese template keeps the English text of the hidden 1142 in its small box.
        bool ours = !(VELTO_EXPECT_JAPANESE && want.id == 1142);
        if (ours && !_wcsicmp(className, L"Button") && kind != BS_GROUPBOX && want.text && want.text[0]) {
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
#if VELTO_EXPECT_JAPANESE
    const std::vector<int> wantTabs = {IDOK, 1136, 1135, 1139, 1137};
#else
    const std::vector<int> wantTabs = {IDOK, 1136, 1135, 1141, 1139, 1137};
#endif
    EXPECT_EQ(tabs, wantTabs);

    SetDlgItemTextW(dialog, 1135, L"C:\\Program Files\\Velto");
    CheckDlgButton(dialog, 1139, BST_CHECKED);
    CheckDlgButton(dialog, 1137, BST_CHECKED);
    SetWindowPos(dialog, HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(dialog);
    UpdateWindow(dialog);
    Pump(700);
    EXPECT_TRUE(SaveScreenshot(dialog, VELTO_SCREENSHOT_W));
    DestroyWindow(dialog);
}
} // namespace
