// TInstDlg's settings against Wine's real registry, special folders and
// windows: the options of the command line, the default folder by priority,
// "FwCheckMode" read at construction, the modes of dialog 149, and the
// version text.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "instapp.h"
#include "instdlg.h"
#include "log.h"
#include "resource_ids.h"
#include "startup.h"
#include "testlib.h"
#include "velto_version.h"
#include "version.h"

namespace {

using vt::kProductKey;

// The product key's two values, removed before and after each test.
class ProductKey {
public:
    ProductKey() { vt::ClearProductValues(); }
    ~ProductKey() { vt::ClearProductValues(); }
    ProductKey(const ProductKey&) = delete;
    ProductKey& operator=(const ProductKey&) = delete;

    static void SetPath(const std::wstring& path) { ASSERT_TRUE(vt::SetProductPath(path)); }
    static void SetFwCheckMode(DWORD value) { ASSERT_TRUE(vt::SetProductFwCheckMode(value)); }
};

std::string Env(const wchar_t* name)
{
    wchar_t buffer[1024] = L"";
    DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? vt::Narrow(buffer) : std::string();
}

// Wine sets LOCALAPPDATA to the same folder that the shell reports.
std::string PerUserDefault() { return Env(L"LOCALAPPDATA") + "\\Velto"; }

std::string ProgramFolder()
{
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring s = self;
    return vt::Narrow(s.substr(0, s.rfind(L'\\')));
}

// --- The options ------------------------------------------------------------------------

struct OptionCase {
    const char* name;
    std::string cmd;
    bool taken;
    bool silent;
    bool internal;
    std::string folder; // installDir afterwards
};

// 778 bytes, absolute (a relative value is made absolute before it is kept).
const std::string kLongest = "C:\\" + std::string(775, 'a');

const OptionCase kOptionCases[] = {
    {"QuotedWithBlanksThenSilent", R"("C:\setup.exe" /INSTDIR="C:\My Apps\Velto" /SILENT)", true, true, false,
     R"(C:\My Apps\Velto)"},
    {"UnquotedEndsAtTheFirstBlank", R"(setup.exe /INSTDIR=C:\Tools\Velto /SILENT)", true, true, false,
     R"(C:\Tools\Velto)"},
    {"UnquotedToTheEnd", R"(setup.exe /INSTDIR=C:\Velto)", true, false, false, R"(C:\Velto)"},
    {"AfterTheClosingQuoteIsNotTheValue", R"(setup.exe /INSTDIR="C:\a"b)", true, false, false, R"(C:\a)"},
    {"FirstOccurrenceWins", R"(/INSTDIR=C:\a /INSTDIR=C:\b)", true, false, false, R"(C:\a)"},
    {"Utf8KeptByteForByte", "setup.exe /INSTDIR=\"C:\\\xe3\x83\x99\xe3\x83\xab \xe3\x83\x88\"", true, false, false,
     "C:\\\xe3\x83\x99\xe3\x83\xab \xe3\x83\x88"},
    {"EmptyBeforeABlank", R"(setup.exe /INSTDIR= C:\Velto /SILENT)", true, true, false, ""},
    {"EmptyAtTheEnd", "setup.exe /INSTDIR=", true, false, false, ""},
    {"EmptyQuoted", R"(setup.exe /INSTDIR="")", true, false, false, ""},
    {"LongestTaken", "setup.exe /INSTDIR=" + kLongest, true, false, false, kLongest},
    {"QuotedLongestTaken", "setup.exe /INSTDIR=\"" + kLongest + "\" /SILENT", true, true, false, kLongest},
    {"779BytesRefused", "setup.exe /INSTDIR=" + kLongest + "a", false, false, false, ""},
    {"Quoted779BytesRefused", "setup.exe /SILENT /INSTDIR=\"" + kLongest + "a\"", false, true, false, ""},
    {"FarTooLongRefused", "setup.exe /INSTDIR=" + std::string(5000, 'b'), false, false, false, ""},
    {"UnclosedQuoteRefused", R"(setup.exe /SILENT /INSTDIR="C:\Velto)", false, true, false, ""},
    {"HelpRefusedBeforeTheFolder", R"(setup.exe /SILENT /INSTDIR=C:\V /HELP)", false, true, false, ""},
    {"LowerCaseIgnored", R"(setup.exe /silent /internal /help /instdir=C:\V)", true, false, false, ""},
    {"LongerWordStillSilent", "setup.exe /SILENTX", true, true, false, ""},
    {"SilentAnywhere", "C:\\x/SILENT\\setup.exe", true, true, false, ""},
    {"InternalSetsBoth", R"(setup.exe /INTERNAL /INSTDIR=C:\V)", true, true, true, R"(C:\V)"},
    {"NothingAtAll", "", true, false, false, ""},
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, AreReadAsPlainSubstrings)
{
    const OptionCase& c = GetParam();
    TInstDlg dlg;
    EXPECT_EQ(c.taken, dlg.ReadOptions(c.cmd.c_str()));
    EXPECT_EQ(c.silent, dlg.silent != 0);
    EXPECT_EQ(c.internal, dlg.internal != 0);
    EXPECT_EQ(c.folder, std::string(dlg.installDir));
    EXPECT_FALSE(dlg.internal && !dlg.silent) << "internal implies silent";
}

INSTANTIATE_TEST_SUITE_P(Cases, Options, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The options of runs that nobody watches: /PASSIVE is silent, and
// /SUPPRESSMSGBOXES counts only in a silent run.  Every flag is read before
// any refusal, and a refused line ends a silent run with 87; the usage asked
// for is no refusal.
TEST(OptionsUnattended, SetTheFlagsAndTheCodeOfARefusal)
{
    const std::string unclosed = R"( /INSTDIR="C:\Velto)";
    const struct {
        std::string cmd;
        bool taken, silent, passive, quiet;
        int exitCode;
        const char* reason;
    } cases[] = {
        {"setup.exe /PASSIVE", true, true, true, false, 0, ""},
        {"setup.exe /PASSIVE /SUPPRESSMSGBOXES", true, true, true, true, 0, ""},
        {"setup.exe /SUPPRESSMSGBOXES /SILENT", true, true, false, true, 0, ""},
        {"setup.exe /INTERNAL /SUPPRESSMSGBOXES", true, true, false, true, 0, ""},
        {"setup.exe /SUPPRESSMSGBOXES", true, false, false, false, 0, ""},
        {"setup.exe /SILENT /suppressmsgboxes /passive", true, true, false, false, 0, ""},
        {"setup.exe" + unclosed, false, false, false, false, 0, "command line refused"},
        {"setup.exe /SILENT" + unclosed, false, true, false, false, kExitRefused, "command line refused"},
        {"setup.exe" + unclosed + " /SILENT /SUPPRESSMSGBOXES", false, true, false, true, kExitRefused,
         "command line refused"},
        {"setup.exe /INTERNAL /INSTDIR=" + kLongest + "a", false, true, false, false, kExitRefused,
         "command line refused"},
        {R"(setup.exe /PASSIVE /LOG="C:\unclosed)", false, true, true, false, kExitRefused, "command line refused"},
        {"setup.exe /HELP", false, false, false, false, 0, "usage shown"},
        {"setup.exe /HELP /SILENT /SUPPRESSMSGBOXES" + unclosed, false, true, false, true, 0, "usage shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd.substr(0, 80));
        SetExitReason("");
        TInstDlg dlg;
        EXPECT_EQ(c.taken, dlg.ReadOptions(c.cmd.c_str()));
        EXPECT_EQ(c.silent, dlg.silent != 0);
        EXPECT_EQ(c.passive, dlg.passive != 0);
        EXPECT_EQ(c.quiet, dlg.quiet);
        EXPECT_EQ(c.exitCode, dlg.exitCode);
        EXPECT_STREQ(c.reason, ExitReason());
    }
    EXPECT_TRUE(MessageBoxes()) << "reading the options suppresses nothing yet";
}

TEST(OptionsNull, CountsAsEmpty)
{
    TInstDlg dlg;
    EXPECT_TRUE(dlg.ReadOptions(nullptr));
    EXPECT_FALSE(dlg.silent);
    EXPECT_STREQ("", dlg.installDir);
}

// A refused value leaves a folder given before untouched.
TEST(OptionsRefused, LeaveTheFolderAsItWas)
{
    TInstDlg dlg;
    strcpy(dlg.installDir, "C:\\Before");
    EXPECT_FALSE(dlg.ReadOptions(("/INSTDIR=" + kLongest + "a").c_str()));
    EXPECT_STREQ("C:\\Before", dlg.installDir);
}

// A relative folder is one in the folder the program was started in, as the
// user meant it, not in the current folder of the moment (the start-up
// leaves the first for the program's own); an absolute one is kept.
TEST(OptionsRelative, AreMadeAbsoluteAgainstTheStartFolder)
{
    const std::string start = vt::Narrow(StartFolder());
    ASSERT_EQ(':', start[1]) << start;
    const std::string drive = start.substr(0, 2);
    const std::string parent = start.substr(0, start.rfind('\\'));
    vt::TestFolder elsewhere(L"instdlg-elsewhere");
    struct {
        const char* value;
        std::string folder;
    } cases[] = {
        {"relV", start + "\\relV"},
        {"\"rel V\\x\"", start + "\\rel V\\x"},
        {"..\\x", parent + "\\x"},
        {".", start},
        {"", ""},
        {"C:\\abs", "C:\\abs"},
        {"\\\\server\\share\\v", "\\\\server\\share\\v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.Path().c_str()));
        TInstDlg dlg;
        EXPECT_TRUE(dlg.ReadOptions(("setup.exe /SILENT /INSTDIR=" + std::string(c.value)).c_str()));
        EXPECT_EQ(c.folder, std::string(dlg.installDir));
        wchar_t current[MAX_PATH] = L"";
        GetCurrentDirectoryW(MAX_PATH, current);
        EXPECT_EQ(elsewhere.Path(), current) << "the current folder was not given back";
    }
    // The drive-relative forms, on the start folder's own drive.
    const struct {
        std::string value, folder;
    } driveCases[] = {
        {drive, start},
        {drive + "sub", start + "\\sub"},
        {"\\top", drive + "\\top"},
    };
    for (const auto& c : driveCases) {
        SCOPED_TRACE(c.value);
        TInstDlg dlg;
        EXPECT_TRUE(dlg.ReadOptions(("/INSTDIR=" + c.value).c_str()));
        std::string folder = dlg.installDir;
        if (folder.size() > 3 && folder.back() == '\\')
            folder.pop_back(); // Wine's full form of "C:" alone ends in a backslash
        EXPECT_EQ(c.folder, folder);
    }
    SetCurrentDirectoryW(StartFolder());
}

// A relative value short enough as given but too long once absolute is
// refused like any value too long, never cut to fit.
TEST(OptionsRelative, TooLongOnceAbsoluteIsRefused)
{
    const size_t start = vt::Narrow(StartFolder()).size();
    for (size_t length : {kPathUtf8Size - 2 - start, kPathUtf8Size - 1 - start}) {
        SCOPED_TRACE(length);
        TInstDlg dlg;
        strcpy(dlg.installDir, "C:\\Before");
        bool fits = start + 1 + length <= 779;
        EXPECT_EQ(fits, dlg.ReadOptions(("/INSTDIR=" + std::string(length, 'r')).c_str()));
        EXPECT_EQ(fits ? vt::Narrow(StartFolder()) + "\\" + std::string(length, 'r') : "C:\\Before",
                  std::string(dlg.installDir));
    }
}

// --- The default folder ----------------------------------------------------------------

struct FolderCase {
    const char* name;
    const char* cmd;
    const wchar_t* savedPath; // null: no "Path" value
    std::string (*expected)();
    bool noPrevInstall;
    const char* source; // as the log names it
};

std::string Saved() { return "C:\\Saved Velto"; }
std::string Option() { return "C:\\From Option"; }

const FolderCase kFolderCases[] = {
    {"NoPathGivesThePerUserDefault", "setup.exe /SILENT", nullptr, PerUserDefault, true, "default"},
    {"EmptyPathGivesThePerUserDefault", "setup.exe", L"", PerUserDefault, true, "default"},
    {"SavedPathIsTheLastInstall", "setup.exe", L"C:\\Saved Velto", Saved, false, "saved"},
    {"OptionBeatsTheSavedPath", R"(setup.exe /INSTDIR="C:\From Option")", L"C:\\Saved Velto", Option, false, "option"},
    {"OptionWithoutSavedPathStillNoPrevInstall", R"(setup.exe /INSTDIR="C:\From Option")", nullptr, Option, true, "option"},
    {"EmptyOptionGivesTheSavedPath", "setup.exe /INSTDIR= /SILENT", L"C:\\Saved Velto", Saved, false, "saved"},
    {"InternalIsTheProgramFolder", R"(setup.exe /INTERNAL /INSTDIR="C:\From Option")", L"C:\\Saved Velto",
     ProgramFolder, false, "program"},
    {"InternalLeavesNoPrevInstallZero", "setup.exe /INTERNAL", nullptr, ProgramFolder, false, "program"},
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class DefaultFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DefaultFolder, FollowsThePriority)
{
    const FolderCase& c = GetParam();
    ProductKey key;
    if (c.savedPath)
        ProductKey::SetPath(c.savedPath);
    TInstDlg dlg;
    ASSERT_TRUE(dlg.ReadOptions(c.cmd));
    // The log says which folder was chosen and where it came from.
    vt::TestFolder logs(L"default-folder-log");
    const std::wstring log = logs / L"setup.log";
    ASSERT_TRUE(OpenLog(log.c_str()));
    EXPECT_TRUE(dlg.ChooseDefaultFolder());
    OpenLog(nullptr);
    EXPECT_EQ(c.expected(), std::string(dlg.installDir));
    EXPECT_EQ(c.noPrevInstall, dlg.noPrevInstall != 0);
    const std::vector<std::string> lines = vt::ReadLines(log);
    ASSERT_EQ(1u, lines.size());
    const std::string expected = "] folder: " + c.expected() + " (" + c.source + ")";
    EXPECT_EQ(expected, lines[0].substr(lines[0].size() - std::min(lines[0].size(), expected.size()))) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultFolder, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultFolderWine, IsUnderTheLocalApplicationDataFolder)
{
    // The special folder as Wine lays it out, not only as the environment says.
    std::string d = PerUserDefault();
    EXPECT_NE(std::string::npos, d.find("\\AppData\\Local\\Velto")) << d;
    EXPECT_EQ(0, d.compare(0, 9, "C:\\users\\")) << d;
}

// The longest saved folder is taken whole; a longer one is not cut into
// another folder but passed over for the default.
TEST(DefaultFolderSaved, TooLongForAFolderIsNotCut)
{
    ProductKey key;
    for (size_t length : {779u, 780u, 1200u}) {
        SCOPED_TRACE(length);
        std::wstring saved = L"C:\\" + std::wstring(length - 3, L'p');
        ProductKey::SetPath(saved);
        TInstDlg dlg;
        dlg.ChooseDefaultFolder();
        if (length <= 779) {
            EXPECT_EQ(vt::Narrow(saved), std::string(dlg.installDir));
            EXPECT_FALSE(dlg.noPrevInstall);
        } else {
            EXPECT_EQ(PerUserDefault(), std::string(dlg.installDir));
            EXPECT_TRUE(dlg.noPrevInstall);
        }
    }
}

// A value of the product key of any type and data (UTF-16 text for a string).
void SetRawValue(const wchar_t* name, DWORD type, const std::string& data)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                            static_cast<DWORD>(data.size())));
    RegCloseKey(key);
}

std::string Utf16Bytes(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.c_str()), 2 * (text.size() + 1));
}

// Only a text is a saved folder: a number or bytes read as text would name
// a folder nobody chose ("C:" from 0x003A0043).  An expandable text is
// expanded, and a relative one is taken in the start folder.
TEST(DefaultFolderSaved, IsTakenOnlyAsText)
{
    ProductKey key;
    SetEnvironmentVariableW(L"VT_SAVED", L"Saved Here");
    const std::string start = vt::Narrow(StartFolder());
    const std::string dword("\x43\x00\x3a\x00", 4);
    struct {
        const char* name;
        DWORD type;
        std::string data;
        std::string folder; // empty: the per-user default, and no earlier install
    } cases[] = {
        {"text", REG_SZ, Utf16Bytes(L"C:\\Old Velto"), "C:\\Old Velto"},
        {"expandable text", REG_EXPAND_SZ, Utf16Bytes(L"C:\\%VT_SAVED%\\V"), "C:\\Saved Here\\V"},
        {"relative text", REG_SZ, Utf16Bytes(L"relV"), start + "\\relV"},
        {"relative once expanded", REG_EXPAND_SZ, Utf16Bytes(L"%VT_SAVED%"), start + "\\Saved Here"},
        {"a number", REG_DWORD, dword, ""},
        {"bytes", REG_BINARY, Utf16Bytes(L"C:\\Bytes"), ""},
        {"several texts", REG_MULTI_SZ, Utf16Bytes(L"C:\\Multi") + std::string(2, '\0'), ""},
        {"no type", REG_NONE, Utf16Bytes(L"C:\\None"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetRawValue(L"Path", c.type, c.data);
        TInstDlg dlg;
        EXPECT_TRUE(dlg.ChooseDefaultFolder());
        EXPECT_EQ(c.folder.empty() ? PerUserDefault() : c.folder, std::string(dlg.installDir));
        EXPECT_EQ(c.folder.empty(), dlg.noPrevInstall != 0);
    }
    SetEnvironmentVariableW(L"VT_SAVED", nullptr);
}

// --- FwCheckMode ---------------------------------------------------------------------------

TEST(FwCheckMode, IsReadAtConstruction)
{
    ProductKey key;
    {
        TInstDlg missing;
        EXPECT_EQ(0, missing.fwCheckMode);
    }
    ProductKey::SetFwCheckMode(1);
    TInstDlg one;
    EXPECT_EQ(1, one.fwCheckMode);
    ProductKey::SetFwCheckMode(0);
    EXPECT_EQ(1, one.fwCheckMode) << "read once, when constructed";
    TInstDlg zero;
    EXPECT_EQ(0, zero.fwCheckMode);
}

// Only a number stored as one: a text "1" or four bytes 1 0 0 0 are not it.
TEST(FwCheckMode, IsTakenOnlyAsADword)
{
    ProductKey key;
    struct {
        const char* name;
        DWORD type;
        std::string data;
        int taken;
    } cases[] = {
        {"dword", REG_DWORD, std::string("\x01\x00\x00\x00", 4), 1},
        {"text", REG_SZ, Utf16Bytes(L"1"), 0},
        {"bytes", REG_BINARY, std::string("\x01\x00\x00\x00", 4), 0},
        {"big-endian dword", REG_DWORD_BIG_ENDIAN, std::string("\x00\x00\x00\x01", 4), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetRawValue(L"FwCheckMode", c.type, c.data);
        TInstDlg dlg;
        EXPECT_EQ(c.taken, dlg.fwCheckMode);
    }
}

TEST(Construction, StartsWithEveryFieldZeroAndCreatesTheProductKey)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, kProductKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kProductKey);
    TInstDlg dlg;
    EXPECT_EQ(0, dlg.imm);
    EXPECT_EQ(nullptr, dlg.parentWnd);
    EXPECT_FALSE(dlg.noPrevInstall);
    EXPECT_FALSE(dlg.silent);
    EXPECT_FALSE(dlg.internal);
    EXPECT_EQ(0, dlg.fwCheckMode);
    EXPECT_EQ(kModeReady, dlg.mode);
    EXPECT_STREQ("", dlg.installDir);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kProductKey, 0, KEY_READ, &key));
    DWORD values = 99;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    EXPECT_EQ(0u, values) << "construction only opens the key";
    RegCloseKey(key);
}

// --- SetMode on the real dialog ---------------------------------------------------------

TApp* TestApp()
{
    static TInstApp* app = new TInstApp(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL);
    return app;
}

bool Shown(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    EXPECT_NE(nullptr, item) << id;
    // The dialog itself stays hidden: the items' own style says what SetMode did.
    return item && (GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE);
}

std::string ButtonText(HWND dialog)
{
    char text[64] = "";
    GetWindowTextA(GetDlgItem(dialog, IDOK), text, 64);
    return text;
}

struct ModeRow {
    int mode;
    bool choosing; // the startup and desktop boxes (and IDC_NO_FW_CONFIRM with fwCheckMode) shown, IDC_STATUS hidden
    const char* button;
    bool progressReset;
    bool folderEditable; // IDC_INSTALL_FOLDER and IDC_MODIFY enabled
};

const ModeRow kModes[] = {
    {kModeReady, true, "Start", true, true},
    {kModeInstalling, false, "Cancel", false, false},
    {kModeFailed, true, "Retry", true, true},
    {kModeFinished, false, "Finished", false, true},
};

TEST(SetMode, ShowsAndHidesTheControlsOfEachMode)
{
    TestApp();
    ProductKey key;
    for (int fw : {0, 1}) {
        ProductKey::SetFwCheckMode(fw);
        TInstDlg dlg;
        ASSERT_EQ(fw, dlg.fwCheckMode);
        ASSERT_TRUE(dlg.CreateModeless(nullptr));
        HWND d = dlg.handle;
        // From the opposite state each time, so that every switch shows.
        for (int pass = 0; pass < 2; pass++) {
            for (int i = 0; i < 4; i++) {
                const ModeRow& row = kModes[pass == 0 ? i : 3 - i];
                SCOPED_TRACE(testing::Message() << "fwCheckMode " << fw << ", mode " << row.mode);
                SendDlgItemMessageW(d, IDC_PROGRESS, PBM_SETPOS, 5, 0); // inside the range 0 to 9
                EXPECT_TRUE(dlg.SetMode(row.mode));
                EXPECT_EQ(row.mode, dlg.mode);
                EXPECT_EQ(row.choosing, Shown(d, IDC_STARTUP));
                EXPECT_EQ(row.choosing, Shown(d, IDC_DESKTOP));
                EXPECT_EQ(!row.choosing, Shown(d, IDC_STATUS));
                EXPECT_EQ(row.choosing && fw != 0, Shown(d, IDC_NO_FW_CONFIRM));
                // Wine's processes are always administrators: no elevation button.
                EXPECT_FALSE(Shown(d, IDC_ELEVATE));
                EXPECT_EQ(row.button, ButtonText(d));
                EXPECT_EQ(row.progressReset ? 0 : 5, SendDlgItemMessageW(d, IDC_PROGRESS, PBM_GETPOS, 0, 0));
                EXPECT_EQ(row.folderEditable, IsWindowEnabled(GetDlgItem(d, IDC_INSTALL_FOLDER)) != FALSE);
                EXPECT_EQ(row.folderEditable, IsWindowEnabled(GetDlgItem(d, IDC_MODIFY)) != FALSE);
                // Controls no mode touches keep their template state.
                EXPECT_TRUE(Shown(d, IDC_INSTALL_FOLDER));
                EXPECT_TRUE(Shown(d, IDC_MODIFY));
                EXPECT_FALSE(Shown(d, IDC_EXTRACT_ONLY));
            }
        }
        dlg.DestroyHandle();
    }
}

// A mode outside the table gets the ready texts and hides the choosing controls.
TEST(SetMode, AnUnknownModeShowsStartAndTheStatus)
{
    TestApp();
    ProductKey key;
    TInstDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    dlg.SetMode(7);
    EXPECT_EQ("Start", ButtonText(dlg.handle));
    EXPECT_FALSE(Shown(dlg.handle, IDC_STARTUP));
    EXPECT_TRUE(Shown(dlg.handle, IDC_STATUS));
    dlg.DestroyHandle();
}

// --- The version -----------------------------------------------------------------------------

TEST(Version, IsTheTextAfterVerInTheMarker)
{
    const char* v = ProductVersionText();
    EXPECT_STREQ(VELTO_VERSION, v);
    EXPECT_EQ(v, ProductVersionText()) << "one static buffer";
    std::string marker = kVersionMarker;
    EXPECT_NE(std::string::npos, marker.find("version"));
    const std::string ending = std::string("Ver") + VELTO_VERSION;
    EXPECT_EQ(ending, marker.substr(marker.size() - ending.size()));
}

TEST(Version, TheMarkerIsInSetupExe)
{
    std::string image;
    ASSERT_TRUE(vt::ReadBytes(VELTO_SETUP_EXE_W, &image));
    EXPECT_NE(std::string::npos, image.find(std::string(kVersionMarker) + '\0'));
}

} // namespace
