// Dialog 149 as setup.exe must carry it, in both languages: the one table that
// the template test (the bytes of the resource) and the window test (the
// dialog the system builds from it) both check against.
#pragma once

#include <windows.h>

#include <iterator>

#include "resource_ids.h"

// The numbers are the program's fixed interface: pin them here, so that a
// changed header cannot carry the tests along with it.
static_assert(IDD_SETUP == 149 && IDI_SETUP_CLASS == 104 && IDI_SETUP == 159 && IDR_MANIFEST == 1);
static_assert(IDC_INSTALL_FOLDER == 1135 && IDC_MODIFY == 1136 && IDC_STARTUP == 1137 && IDC_DESKTOP == 1139
              && IDC_NO_FW_CONFIRM == 1141 && IDC_EXTRACT_ONLY_CHECK == 1142 && IDC_EXTRACT_ONLY == 1155
              && IDC_ELEVATE == 1156 && IDC_PROGRESS == 1170 && IDC_STATUS == 1171 && IDC_DETAILS == 1173
              && IDC_FOLDER_GROUP == -1);

// One control, in template order (which is the tab order).
struct DialogRow {
    int id;
    const wchar_t* kind; // window class
    const wchar_t* text;
    short x, y, cx, cy;  // dialog units
    DWORD style;         // WS_VISIBLE set for the controls shown at first
};

struct DialogLayout {
    const char* name;
    WORD lang;
    short cx, cy; // dialog units
    WORD points;
    const wchar_t* face;
    const DialogRow* rows;
    size_t count;
};

constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US); // 1033
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);  // 1041
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT;

namespace dialog149 {
constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
constexpr DWORD kHidden = WS_CHILD;

inline const DialogRow kEnglishRows[] = {
    {IDOK, L"Button", L"Start", 85, 136, 55, 15, kShown | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_EXTRACT_ONLY, L"Button", L"Extract Only", 33, 137, 45, 13, kHidden | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_ELEVATE, L"Button", L"", 12, 136, 11, 14, kHidden | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_MODIFY, L"Button", L"Modify", 163, 34, 37, 14, kShown | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_INSTALL_FOLDER, L"Edit", L"", 14, 18, 186, 12, kShown | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {IDC_DETAILS, L"Button", L"Details", 8, 59, 198, 48, kShown | BS_GROUPBOX | WS_GROUP | BS_CENTER},
    {IDC_NO_FW_CONFIRM, L"Button", L"Don't confirm Firewall", 112, 73, 87, 10, kShown | BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDC_EXTRACT_ONLY_CHECK, L"Button", L"Extract Only", 134, 90, 55, 9, kHidden | BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDC_DESKTOP, L"Button", L"Create shortcut on Desktop", 21, 88, 120, 12, kShown | BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDC_STARTUP, L"Button", L"Register to startup", 21, 71, 83, 13, kShown | BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDC_STATUS, L"Static", L"", 11, 70, 192, 33, kHidden | SS_LEFT | WS_GROUP},
    {IDC_FOLDER_GROUP, L"Button", L"Install Directory", 8, 3, 198, 51, kShown | BS_GROUPBOX | WS_GROUP | BS_CENTER},
    {IDC_PROGRESS, L"msctls_progress32", L"", 9, 116, 197, 11, kShown | WS_BORDER},
    {IDCANCEL, L"Button", L"Cancel", 166, 136, 33, 14, kHidden | BS_PUSHBUTTON | WS_TABSTOP},
};

// Its own places, the check boxes in another order, and the English text of
// the hidden 1142 kept.
inline const DialogRow kJapaneseRows[] = {
    {IDOK, L"Button", L"開始", 75, 144, 59, 15, kShown | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_EXTRACT_ONLY, L"Button", L"展開のみ", 25, 144, 39, 15, kHidden | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_ELEVATE, L"Button", L"", 8, 144, 12, 15, kHidden | BS_PUSHBUTTON | BS_ICON | WS_TABSTOP},
    {IDC_MODIFY, L"Button", L"変更", 160, 35, 28, 14, kShown | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_INSTALL_FOLDER, L"Edit", L"", 11, 18, 177, 12, kShown | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {IDC_DETAILS, L"Button", L"詳細", 5, 63, 195, 52, kShown | BS_GROUPBOX | WS_GROUP | BS_CENTER},
    {IDC_DESKTOP, L"Button", L"デスクトップアイコンを作成", 16, 94, 120, 10, kShown | BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDC_EXTRACT_ONLY_CHECK, L"Button", L"Extract Only", 147, 94, 48, 9, kHidden | BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDC_NO_FW_CONFIRM, L"Button", L"FWの確認をしない", 104, 76, 92, 10, kHidden | BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDC_STARTUP, L"Button", L"自動起動する", 16, 75, 83, 11, kShown | BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDC_STATUS, L"Static", L"", 9, 75, 186, 34, kHidden | SS_LEFT | WS_GROUP},
    {IDC_FOLDER_GROUP, L"Button", L"インストール先フォルダー", 5, 3, 195, 53, kShown | BS_GROUPBOX},
    {IDC_PROGRESS, L"msctls_progress32", L"", 6, 124, 193, 12, kShown | WS_BORDER},
    {IDCANCEL, L"Button", L"中止", 166, 145, 33, 14, kHidden | BS_PUSHBUTTON | WS_TABSTOP},
};
} // namespace dialog149

inline const DialogLayout kEnglishDialog = {"English", kEnglish, 214, 160, 8, L"Verdana",
                                            dialog149::kEnglishRows, std::size(dialog149::kEnglishRows)};
inline const DialogLayout kJapaneseDialog = {"Japanese", kJapanese, 205, 167, 9, L"MS PGothic",
                                             dialog149::kJapaneseRows, std::size(dialog149::kJapaneseRows)};
