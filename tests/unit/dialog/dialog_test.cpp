// The setup dialog as a window, in this process: what its creation sets up,
// what its buttons and private messages do in each mode, and the progress
// step.  The system behind the seam is scripted, so that a standard user
// under UAC (which Wine cannot be) can be played; the dialog, its controls,
// its message boxes' owner and the product key are the real ones.
//
// The test program's own command line holds no option of the installer, so
// ParseOptions leaves the flags as a test set them.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "elevate.h"
#include "instapp.h"
#include "instdlg.h"
#include "launch.h"
#include "resource_ids.h"
#include "resstr.h"
#include "testlib.h"
#include "version.h"

namespace {

// The answers of a system, and the actions asked of it.
struct ScriptedSystem final : IInstallSystem {
    bool vista = true;
    bool admin = true;
    bool uac = true;
    bool protectedDir = false;

    std::vector<std::pair<HWND, int>> elevations;
    std::vector<std::pair<std::string, int>> launches;

    bool IsVistaOrLater() override { return vista; }
    bool IsUserAnAdmin() override { return admin; }
    bool IsUacEnabled() override { return uac; }
    bool IsProtectedDir(const wchar_t*) override { return protectedDir; }
    bool IsDomainMember() override { return false; }
    bool HasOtherFirewall() override { return false; }
    bool SurveyFirewallRules(const wchar_t*, FwRuleSurvey*) override { return false; }
    bool IsProductRunning() override { return false; }
    void CloseRunningProduct() override {}
    bool StartElevatedCopy(HWND ownerWnd, int imm) override
    {
        elevations.emplace_back(ownerWnd, imm);
        return true;
    }
    void RegisterFirewallException(const wchar_t*) override {}
    bool LaunchProduct(const char* folder, int mode) override
    {
        launches.emplace_back(folder ? folder : "(null)", mode);
        return true;
    }
    void OpenFolder(const wchar_t*) override {}
};

// Every message queued for this thread, removed: "message wParam lParam" of
// those for window (any window when null); a quit shows as "quit <code>".
std::vector<std::string> TakeQueued(HWND window, UINT first = 0, UINT last = 0)
{
    std::vector<std::string> got;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, first, last, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            got.push_back("quit " + std::to_string(msg.wParam));
        else if (!window || msg.hwnd == window)
            got.push_back(std::to_string(msg.message) + " " + std::to_string(msg.wParam) + " "
                          + std::to_string(msg.lParam));
    }
    return got;
}

// The dialog with its message boxes answered by the test: each one's text is
// recorded and answered with `answer`.  It may be the application's main
// window (so that EndApplication destroys it instead of ending this
// process): it stops being that when it goes, and the quit that its end
// posts goes with it.
class ScriptedDlg : public TInstDlg {
public:
    int answer = IDCANCEL;
    std::vector<std::string> boxes;

    ~ScriptedDlg() override
    {
        if (handle)
            DestroyHandle();
        if (CurrentApp->mainWindow == this)
            CurrentApp->mainWindow = nullptr;
        TakeQueued(nullptr);
    }

    int MessageBoxAnsi(const char* text, const char*, UINT) override { return Record(text); }
    int MessageBoxUtf8(const char* text, const char*, UINT) override { return Record(text); }
    int MessageBoxWide(const wchar_t* text, const wchar_t*, UINT) override { return Record(vt::Narrow(text).c_str()); }

private:
    int Record(const char* text)
    {
        boxes.push_back(text ? text : "");
        return answer;
    }
};

TApp* TestApp()
{
    static TInstApp* app = new TInstApp(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL);
    return app;
}

std::string ButtonText(HWND dialog)
{
    char text[64] = "";
    GetWindowTextA(GetDlgItem(dialog, IDOK), text, sizeof text);
    return text;
}

std::string Utf8Text(HWND window)
{
    wchar_t text[1024] = L"";
    GetWindowTextW(window, text, 1024);
    return vt::Narrow(text);
}

std::string Quit(int code) { return "quit " + std::to_string(code); }
std::string InstStart() { return std::to_string(WM_INST_START) + " 0 0"; }

// One dialog on the real template, the application's main window (so that
// EndApplication destroys it instead of ending this process), created with
// the scripted system.  The product key's values are removed around it, so
// the default folder is the per-user one.
class Dialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        vt::ClearProductValues();
        TakeQueued(nullptr);
    }
    void TearDown() override { vt::ClearProductValues(); }

    // Creates the window as the main window, with the scripted system; the
    // settings are the test's by then.
    bool Open(ScriptedDlg& dlg)
    {
        dlg.sys = &sys_;
        CurrentApp->mainWindow = &dlg;
        return dlg.CreateModeless(nullptr) && dlg.handle;
    }
    bool Open() { return Open(dlg_); }
    // Scripts a standard user installing into a protected folder: any run of
    // the install asks string 22 first, and the recorded Cancel stops it
    // there, before anything is written.
    void ScriptProtectedFolder()
    {
        sys_.admin = false;
        sys_.uac = true;
        sys_.vista = true;
        sys_.protectedDir = true;
    }
    int AskedForTheFolder() const
    {
        int n = 0;
        for (const std::string& box : dlg_.boxes)
            n += box == ResTextAnsi(IDS_ELEVATE_FOLDER);
        return n;
    }

    HWND Item(int id) const { return GetDlgItem(dlg_.handle, id); }
    bool Checked(int id) const { return IsDlgButtonChecked(dlg_.handle, id) == BST_CHECKED; }
    bool ItemShown(int id) const { return (GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    std::string ButtonText() const { return ::ButtonText(dlg_.handle); }
    int ProgressPos() const { return static_cast<int>(SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0)); }

    ScriptedSystem sys_;
    ScriptedDlg dlg_;
};

SIZE IconSize(HICON icon)
{
    SIZE size = {};
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info))
        return size;
    BITMAP bm = {};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) {
        size.cx = bm.bmWidth;
        size.cy = bm.bmHeight;
    }
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return size;
}

// --- Creation -----------------------------------------------------------------------------------

// An interactive dialog: the icons, the versioned caption, centred on the
// screen and shown, the defaults in place, the progress bar ready for nine
// steps and disabled, and no install started.
TEST_F(Dialog, OpensCentredWithCaptionIconsDefaultsAndAnIdleProgressBar)
{
    for (int fw : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "fwCheckMode " << fw);
        ScriptedDlg dlg;
        dlg.fwCheckMode = fw;
        ASSERT_TRUE(Open(dlg));
        HWND d = dlg.handle;

        EXPECT_EQ(std::string("Velto Setup ver") + ProductVersionText(), Utf8Text(d));
        HICON big = reinterpret_cast<HICON>(SendMessageW(d, WM_GETICON, ICON_BIG, 0));
        HICON small = reinterpret_cast<HICON>(SendMessageW(d, WM_GETICON, ICON_SMALL, 0));
        EXPECT_EQ(32, IconSize(big).cx);
        EXPECT_EQ(16, IconSize(small).cx);
        EXPECT_NE(0u, GetClassLongPtrW(d, GCLP_HICON)) << "the class icon";

        RECT r;
        ASSERT_TRUE(GetWindowRect(d, &r));
        EXPECT_EQ((GetSystemMetrics(SM_CXFULLSCREEN) - (r.right - r.left)) / 2, r.left);
        EXPECT_EQ((GetSystemMetrics(SM_CYFULLSCREEN) - (r.bottom - r.top)) / 2, r.top);
        EXPECT_TRUE(IsWindowVisible(d));

        EXPECT_EQ(kModeReady, dlg.mode);
        EXPECT_EQ("Start", ::ButtonText(d));
        wchar_t local[MAX_PATH] = L"";
        ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local));
        EXPECT_EQ(vt::Narrow(local) + "\\Velto", Utf8Text(GetDlgItem(d, IDC_INSTALL_FOLDER)));
        EXPECT_TRUE(IsDlgButtonChecked(d, IDC_STARTUP));
        EXPECT_TRUE(IsDlgButtonChecked(d, IDC_DESKTOP));
        EXPECT_FALSE(IsDlgButtonChecked(d, IDC_EXTRACT_ONLY_CHECK));
        EXPECT_EQ(fw != 0, IsDlgButtonChecked(d, IDC_NO_FW_CONFIRM) == BST_CHECKED);

        PBRANGE range = {-1, -1};
        SendMessageW(GetDlgItem(d, IDC_PROGRESS), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(0, range.iLow);
        EXPECT_EQ(9, range.iHigh);
        EXPECT_EQ(1, SendMessageW(GetDlgItem(d, IDC_PROGRESS), PBM_GETSTEP, 0, 0));
        EXPECT_EQ(0, SendMessageW(GetDlgItem(d, IDC_PROGRESS), PBM_GETPOS, 0, 0));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_PROGRESS)));

        EXPECT_TRUE(TakeQueued(d, WM_INST_HIDE, WM_INST_START).empty()) << "an interactive run waits for Start";
    }
}

// A silent dialog is never shown and starts the install by posting itself
// the start message, once.
TEST_F(Dialog, SilentStaysHiddenAndPostsItsOwnStart)
{
    dlg_.silent = TRUE;
    ASSERT_TRUE(Open());
    EXPECT_FALSE(IsWindowVisible(dlg_.handle));
    EXPECT_EQ(std::vector<std::string>{InstStart()}, TakeQueued(dlg_.handle, WM_INST_HIDE, WM_INST_START));
    // Set up like an interactive one all the same.
    PBRANGE range = {-1, -1};
    SendMessageW(Item(IDC_PROGRESS), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(9, range.iHigh);
}

// The elevation button: only a standard user under UAC on Vista or later
// has something to gain from it.  Its tooltip says so in string 36.  (Wine
// draws no shield, so that is not looked at.)
struct ElevationCase {
    const char* label;
    bool vista, admin, uac;
    bool shown;    // in the choosing modes
    bool prepared; // with the tooltip (and the shield, which Wine does not draw)
};
void PrintTo(const ElevationCase& c, std::ostream* os) { *os << c.label; }

class ElevationButton : public Dialog, public ::testing::WithParamInterface<ElevationCase> {};

BOOL CALLBACK CollectTooltip(HWND w, LPARAM list)
{
    wchar_t cls[64] = L"";
    GetClassNameW(w, cls, 64);
    if (lstrcmpiW(cls, TOOLTIPS_CLASSW) == 0)
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
    return TRUE;
}

// The texts of every tooltip tool of this thread that belongs to window.
std::vector<std::wstring> TooltipTextsOf(HWND window)
{
    std::vector<HWND> tooltips;
    EnumThreadWindows(GetCurrentThreadId(), CollectTooltip, reinterpret_cast<LPARAM>(&tooltips));
    std::vector<std::wstring> texts;
    for (HWND tooltip : tooltips) {
        int count = static_cast<int>(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0));
        for (int i = 0; i < count; i++) {
            TTTOOLINFOW tool = {};
            tool.cbSize = sizeof tool;
            if (!SendMessageW(tooltip, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&tool)) || tool.hwnd != window)
                continue;
            wchar_t text[256] = L"";
            tool.lpszText = text;
            SendMessageW(tooltip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
            texts.push_back(text);
        }
    }
    return texts;
}

// Every standard user sees it; only under UAC does the set-up prepare it.
TEST_P(ElevationButton, IsShownToAStandardUserAndPreparedUnderUac)
{
    const ElevationCase& c = GetParam();
    sys_.vista = c.vista;
    sys_.admin = c.admin;
    sys_.uac = c.uac;
    ASSERT_TRUE(Open());
    HWND button = Item(IDC_ELEVATE);
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(c.shown, ItemShown(IDC_ELEVATE));
    std::vector<std::wstring> tips = TooltipTextsOf(button);
    if (c.prepared)
        EXPECT_EQ(std::vector<std::wstring>{L"Elevate Administrator"}, tips);
    else
        EXPECT_TRUE(tips.empty());
    // Only while choosing: while installing and once finished there is
    // nothing left to elevate for.
    for (int mode : {kModeInstalling, kModeFailed, kModeFinished, kModeReady}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        dlg_.SetMode(mode);
        EXPECT_EQ(c.shown && (mode == kModeReady || mode == kModeFailed), ItemShown(IDC_ELEVATE));
    }
}

const ElevationCase kElevationCases[] = {
    {"StandardUserUnderUac", true, false, true, true, true},
    {"Administrator", true, true, true, false, false},
    // Without UAC the button is there all the same, with neither tooltip nor shield.
    {"UacOff", true, false, false, true, false},
    {"WindowsXP", false, false, true, true, false},
};
INSTANTIATE_TEST_SUITE_P(Systems, ElevationButton, ::testing::ValuesIn(kElevationCases),
                         [](const auto& info) { return std::string(info.param.label); });

// --- Commands ---------------------------------------------------------------------------------

struct CommandCase {
    const char* label;
    int mode;               // before the command
    WORD id;
    bool extractOnlyBefore; // IDC_EXTRACT_ONLY_CHECK checked before the command
    BOOL result;
    int asked;              // string 22 asked this often (the install ran)
    bool extractOnlyAfter;
    int modeAfter;          // -1: the window is gone
    int elevations;         // StartElevatedCopy(own window, 0) calls
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

class Command : public Dialog, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Command, ActsByIdAndMode)
{
    const CommandCase& c = GetParam();
    ScriptProtectedFolder();
    ASSERT_TRUE(Open());
    HWND d = dlg_.handle;
    dlg_.SetMode(c.mode);
    dlg_.CheckItem(IDC_EXTRACT_ONLY_CHECK, c.extractOnlyBefore ? BST_CHECKED : BST_UNCHECKED);
    dlg_.boxes.clear();

    EXPECT_EQ(c.result, dlg_.OnCommand(BN_CLICKED, c.id, c.id == IDOK ? Item(IDOK) : nullptr));
    EXPECT_EQ(c.asked, AskedForTheFolder());
    EXPECT_EQ(static_cast<size_t>(c.asked), dlg_.boxes.size()) << "no other message";
    ASSERT_EQ(static_cast<size_t>(c.elevations), sys_.elevations.size());
    for (const auto& [owner, imm] : sys_.elevations) {
        EXPECT_EQ(d, owner);
        EXPECT_EQ(0, imm);
    }
    EXPECT_TRUE(sys_.launches.empty());
    if (c.modeAfter < 0) {
        EXPECT_FALSE(IsWindow(d));
        EXPECT_EQ(nullptr, dlg_.handle);
        EXPECT_EQ(std::vector<std::string>{Quit(0)}, TakeQueued(nullptr, WM_QUIT, WM_QUIT));
        return;
    }
    EXPECT_TRUE(IsWindowVisible(d));
    EXPECT_EQ(c.modeAfter, dlg_.mode);
    EXPECT_EQ(c.extractOnlyAfter, Checked(IDC_EXTRACT_ONLY_CHECK));
    EXPECT_TRUE(TakeQueued(nullptr, WM_QUIT, WM_QUIT).empty());
}

const CommandCase kCommandCases[] = {
    // The install runs with IDC_EXTRACT_ONLY_CHECK cleared: Start never extracts only.
    {"StartInReady", kModeReady, IDOK, true, TRUE, 1, false, kModeReady, 0},
    {"RetryInFailed", kModeFailed, IDOK, true, TRUE, 1, false, kModeFailed, 0},
    // Cancel while installing: the next progress step sees mode 0.
    {"CancelWhileInstalling", kModeInstalling, IDOK, false, TRUE, 0, false, kModeReady, 0},
    {"FinishedEnds", kModeFinished, IDOK, false, TRUE, 0, false, -1, 0},
    {"ExtractOnlyButton", kModeReady, IDC_EXTRACT_ONLY, false, TRUE, 1, true, kModeReady, 0},
    {"ElevationButtonWaits", kModeReady, IDC_ELEVATE, false, TRUE, 0, false, kModeReady, 1},
    {"ElevationButtonInFailed", kModeFailed, IDC_ELEVATE, false, TRUE, 0, false, kModeFailed, 1},
    {"CancelCommandEnds", kModeReady, IDCANCEL, false, TRUE, 0, false, -1, 0},
    {"CancelCommandWhileInstalling", kModeInstalling, IDCANCEL, false, TRUE, 0, false, -1, 0},
    // The edit box's notifications and ids the dialog does not own go on to
    // default processing.
    {"FolderEditNotification", kModeReady, IDC_INSTALL_FOLDER, false, FALSE, 0, false, kModeReady, 0},
    {"CheckBox", kModeReady, IDC_STARTUP, false, FALSE, 0, false, kModeReady, 0},
    {"UnknownId", kModeReady, 4321, false, FALSE, 0, false, kModeReady, 0},
};
INSTANTIATE_TEST_SUITE_P(Ids, Command, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.label); });

// --- The private messages ---------------------------------------------------------------------

// The dialog takes Hide and Done only while an elevated copy it started
// runs.  Here that copy is setup.exe, which finds no first copy of itself
// in this test and ends at once; as this thread serves no timer meanwhile,
// the dialog still waits for it.
void StartAnElevatedCopy(HWND dialog)
{
    ASSERT_TRUE(StartElevatedCopyOf(VELTO_SETUP_EXE_W, dialog, 0));
}

// Hide: only hidden.  Done: starts the product from the folder in the edit
// box (where an elevated copy has just written the folder it installed to)
// when told to, then ends, either way.
TEST_F(Dialog, HideAndDoneFromAnElevatedCopy)
{
    ASSERT_TRUE(Open());
    StartAnElevatedCopy(dlg_.handle);
    EXPECT_EQ(TRUE, SendMessageW(dlg_.handle, WM_INST_HIDE, 0, 0));
    EXPECT_FALSE(IsWindowVisible(dlg_.handle));
    EXPECT_EQ(kModeReady, dlg_.mode);
    EXPECT_TRUE(TakeQueued(nullptr, WM_QUIT, WM_QUIT).empty()) << "hidden, not ended";

    const char folder[] = "C:\\handed back \xc3\xa9";
    ASSERT_TRUE(SetDlgItemTextW(dlg_.handle, IDC_INSTALL_FOLDER, vt::Widen(folder).c_str()));
    HWND d = dlg_.handle;
    // The window goes inside the handler, so its answer cannot come back
    // through the window: the handler is called as the dispatch calls it.
    EXPECT_EQ(TRUE, dlg_.OnAppMessage(WM_INST_DONE, 1, kLaunchFirstRun));
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{folder, kLaunchFirstRun}}), sys_.launches);
    EXPECT_FALSE(IsWindow(d));
    EXPECT_EQ(std::vector<std::string>{Quit(0)}, TakeQueued(nullptr, WM_QUIT, WM_QUIT));
}

TEST_F(Dialog, DoneWithoutTheStartOnlyEnds)
{
    for (WPARAM start : {WPARAM{0}, WPARAM{2}}) {
        SCOPED_TRACE(testing::Message() << "wParam " << start);
        ScriptedDlg dlg;
        ASSERT_TRUE(Open(dlg));
        StartAnElevatedCopy(dlg.handle);
        HWND d = dlg.handle;
        EXPECT_EQ(TRUE, dlg.OnAppMessage(WM_INST_DONE, start, kLaunchInstalled));
        EXPECT_FALSE(IsWindow(d));
        EXPECT_EQ(std::vector<std::string>{Quit(0)}, TakeQueued(nullptr, WM_QUIT, WM_QUIT));
    }
    EXPECT_TRUE(sys_.launches.empty());
}

// Start runs the install; a silent dialog then ends, with the run's exit
// code (here 2: the folder needs rights this silent run lacks).
TEST_F(Dialog, StartRunsTheInstallAndASilentRunEndsWithItsCode)
{
    ScriptProtectedFolder();
    ASSERT_TRUE(Open());
    EXPECT_EQ(TRUE, SendMessageW(dlg_.handle, WM_INST_START, 0, 0));
    EXPECT_EQ(1, AskedForTheFolder());
    EXPECT_TRUE(IsWindowVisible(dlg_.handle)) << "an interactive dialog stays";
    EXPECT_TRUE(TakeQueued(nullptr, WM_QUIT, WM_QUIT).empty());
    dlg_.DestroyHandle();
    TakeQueued(nullptr);

    ScriptedDlg silent;
    silent.silent = TRUE;
    ASSERT_TRUE(Open(silent));
    HWND d = silent.handle;
    EXPECT_EQ(std::vector<std::string>{InstStart()}, TakeQueued(d, WM_INST_START, WM_INST_START));
    EXPECT_EQ(TRUE, silent.OnAppMessage(WM_INST_START, 0, 0));
    EXPECT_TRUE(silent.boxes.empty()) << "a silent run asks nothing";
    EXPECT_FALSE(IsWindow(d));
    EXPECT_EQ(std::vector<std::string>{Quit(kExitNeedsAdmin)}, TakeQueued(nullptr, WM_QUIT, WM_QUIT));
}

// A start message that arrives while a run is under way (dispatched by one
// of its waits) leaves that run alone; a silent dialog would otherwise end
// the program under it.
TEST_F(Dialog, AStartDuringARunLeavesTheRunAlone)
{
    ScriptProtectedFolder();
    dlg_.silent = TRUE;
    ASSERT_TRUE(Open());
    TakeQueued(nullptr);
    dlg_.sequenceRunning = true; // as inside RunInstall
    EXPECT_EQ(TRUE, SendMessageW(dlg_.handle, WM_INST_START, 0, 0));
    EXPECT_TRUE(IsWindow(dlg_.handle)) << "the program ended under the run";
    EXPECT_TRUE(TakeQueued(nullptr, WM_QUIT, WM_QUIT).empty());
    EXPECT_EQ(0, AskedForTheFolder() + static_cast<int>(dlg_.boxes.size()));
    dlg_.sequenceRunning = false;
}

TEST_F(Dialog, OtherApplicationMessagesAreNotItsOwn)
{
    ScriptProtectedFolder();
    ASSERT_TRUE(Open());
    for (UINT message : {0x8000u, WM_INST_HIDE - 1, WM_INST_ALONE + 1, 0xBFFFu}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(FALSE, SendMessageW(dlg_.handle, message, 1, kLaunchInstalled));
    }
    EXPECT_TRUE(IsWindowVisible(dlg_.handle));
    EXPECT_TRUE(dlg_.boxes.empty());
    EXPECT_TRUE(sys_.launches.empty());
    EXPECT_TRUE(TakeQueued(nullptr, WM_QUIT, WM_QUIT).empty());
}

// --- The progress step ------------------------------------------------------------------------

TEST_F(Dialog, StepProgressStepsOnlyWhileInstalling)
{
    ASSERT_TRUE(Open());
    for (int mode : {kModeReady, kModeFailed, kModeFinished}) {
        SCOPED_TRACE(mode);
        dlg_.SetMode(mode);
        SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 4, 0);
        EXPECT_FALSE(dlg_.StepProgress());
        EXPECT_EQ(4, ProgressPos());
    }
    dlg_.SetMode(kModeInstalling);
    SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 0, 0);
    for (int step = 1; step <= 3; step++) {
        EXPECT_TRUE(dlg_.StepProgress());
        EXPECT_EQ(step, ProgressPos());
    }
}

// The step dispatches messages while it waits: the button pressed then
// cancels, and the step after it says so.  A dialog closed then leaves
// nothing to step.
TEST_F(Dialog, StepProgressLetsTheUserCancelOrClose)
{
    ASSERT_TRUE(Open());
    dlg_.SetMode(kModeInstalling);
    PostMessageW(dlg_.handle, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(Item(IDOK)));
    EXPECT_TRUE(dlg_.StepProgress()) << "the step that was under way";
    EXPECT_EQ(kModeReady, dlg_.mode);
    EXPECT_EQ("Start", ButtonText());
    EXPECT_FALSE(dlg_.StepProgress());

    dlg_.SetMode(kModeInstalling);
    HWND d = dlg_.handle;
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(dlg_.StepProgress());
    EXPECT_FALSE(IsWindow(d));
    EXPECT_FALSE(dlg_.StepProgress());
    // The quit that the wait received is handed on to the application's loop.
    EXPECT_EQ(std::vector<std::string>{Quit(0)}, TakeQueued(nullptr, WM_QUIT, WM_QUIT));
}

} // namespace
