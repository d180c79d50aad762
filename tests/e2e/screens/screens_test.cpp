// The setup dialog in each of its four modes, in the language of the Wine
// locale this program runs in (built twice: English and Japanese), with the
// texts of each mode checked and a screenshot of each saved for
// docs/screenshots (scripts/screenshots turns them into PNG files).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "instcore.h"
#include "resource_ids.h"
#include "setuprun.h"

namespace {

struct ModeTexts {
    const wchar_t* start;
    const wchar_t* cancel;
    const wchar_t* retry;
    const wchar_t* finished;
    const wchar_t* installing;
    const wchar_t* canceled;
};

#if VELTO_EXPECT_JAPANESE
const ModeTexts kTexts = {L"\u958b\u59cb", L"\u30ad\u30e3\u30f3\u30bb\u30eb", L"\u518d\u8a66\u884c",
                          L"\u5b8c\u4e86", L"\u30a4\u30f3\u30b9\u30c8\u30fc\u30eb\u4e2d\u2026",
                          L"\u30e6\u30fc\u30b6\u30fc\u306b\u3088\u3063\u3066\u53d6\u308a\u6d88\u3055\u308c\u307e\u3057\u305f"};
const wchar_t kLanguage[] = L"ja";
using ScreensJapanese = vt::SetupRun;
#define Screens ScreensJapanese
#else
const ModeTexts kTexts = {L"Start", L"Cancel", L"Retry", L"Finished", L"Installing\u2026", L"Canceled by User"};
const wchar_t kLanguage[] = L"en";
using ScreensEnglish = vt::SetupRun;
#define Screens ScreensEnglish
#endif

std::wstring ShotPath(int mode)
{
    return std::wstring(VELTO_SCREENSHOTS_W) + L"\\mode" + std::to_wstring(mode) + L"-" + kLanguage + L".bmp";
}

// The text the system keeps for a button or static control of another
// process's dialog, read without sending it a message.
std::wstring StoredText(HWND dialog, int id)
{
    wchar_t text[512] = L"";
    GetWindowTextW(GetDlgItem(dialog, id), text, 512);
    return text;
}

// The files the extraction into folder has written whole so far (they wait
// under their temporary names until the last is written).
int FilesWritten(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"\\*" + kNewSuffix).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do
        count++;
    while (FindNextFileW(search, &data));
    FindClose(search);
    return count;
}

// How long a wait for the next state of the run may take: a bound for a
// machine whose every core is busy, not a time anything takes.
constexpr DWORD kBoundMs = 120000;

TEST_F(Screens, EachModeShowsItsTextsAndIsSaved)
{
    auto save = [&](HWND window, int mode) {
        EXPECT_TRUE(vt::SaveWindowScreenshot(window, ShotPath(mode))) << vt::Narrow(ShotPath(mode));
    };
    // The folder a user sees first: the per-user default.
    wchar_t appData[MAX_PATH] = L"";
    ASSERT_NE(0u, GetEnvironmentVariableW(L"LOCALAPPDATA", appData, MAX_PATH));
    const std::wstring target = std::wstring(appData) + L"\\Velto";
    vt::RemoveTree(target);
    ASSERT_TRUE(Start(L""));
    HWND dialog = Dialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(target, vt::ItemText(dialog, IDC_INSTALL_FOLDER));
    EXPECT_EQ(kTexts.start, vt::ItemText(dialog, IDOK));
    save(dialog, 0);

    // Mode 1, caught in the middle of the extraction, then cancelled: mode 2.
    vt::Click(dialog, IDOK);
    // The picture is taken and Cancel pressed while the setup is held still
    // with at most five of its seven files written: the press comes at a
    // progress step before the last, and the next one cancels, however slow
    // the machine.
    ASSERT_TRUE(vt::WaitUntil([&] { return vt::ProgressPosition(dialog, IDC_PROGRESS) >= 4; }, kBoundMs));
    vt::PaintNow(dialog);
    RECT shown;
    ASSERT_TRUE(GetWindowRect(dialog, &shown));
    ASSERT_TRUE(vt::ActWhileFrozen(Pid(), [&] { return FilesWritten(target) <= 5; }, [&] {
        EXPECT_EQ(kTexts.cancel, StoredText(dialog, IDOK));
        EXPECT_EQ(kTexts.installing, StoredText(dialog, IDC_STATUS));
        EXPECT_TRUE(vt::SaveScreenScreenshot(shown, ShotPath(1)));
        vt::Click(dialog, IDOK);
    }, kBoundMs)) << "the run got past its fifth file before it was held";
    HWND box = vt::WaitForInstallMessage(Pid(), kBoundMs);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(kTexts.canceled, vt::MessageBoxText(box));
    ASSERT_TRUE(vt::AnswerMessageBox(box, IDOK));
    ASSERT_TRUE(vt::WaitForItemText(dialog, IDOK, kTexts.retry, kBoundMs));
    save(dialog, 2);

    // Retry, to the end: mode 3.
    vt::Click(dialog, IDOK);
    ASSERT_TRUE(vt::WaitForItemText(dialog, IDOK, kTexts.finished, kBoundMs));
    EndStartedProduct(1);
    SetForegroundWindow(dialog); // back from the product's window
    save(dialog, 3);
    vt::Click(dialog, IDOK);
    EXPECT_EQ(0u, setup_.Wait(kBoundMs));
    vt::RemoveTree(target);
}

} // namespace
