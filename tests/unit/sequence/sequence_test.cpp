// The install sequence's decisions against a scripted system (Windows XP, a
// standard user, UAC off, a domain member, another firewall product, firewall
// rules) and everything else for real under Wine: dialog 149, extraction into
// a test folder, the product key, shortcuts and the machine entries.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "installed.h"
#include "launch.h"
#include "log.h"
#include "seqfixture.h"
#include "startup.h"
#include "version.h"

namespace {

using seq::Box;
using seq::SequenceDialog;
using seq::SequenceTest;
using seq::SystemScript;

// What each message says in English, and its box.
struct Message {
    const char* text;
    UINT type;
};
const Message kClose13 = {"Do you permit to close VELTO?", MB_OKCANCEL};
const Message kCannotClose14 = {"Can't terminate Velto. Please terminate by manual.", MB_OK};
const Message kFolderAdmin22 = {"Admin privilege for installation is required.\r\nDo you allow to run as Admin?",
                                MB_OKCANCEL | MB_ICONINFORMATION};
const Message kFirewallAdmin23 = {
    "Admin privilege for firewall settings is required.\r\nDo you allow to run as Admin?",
    MB_OKCANCEL | MB_ICONINFORMATION};
const Message kFirewallDeclined24 = {
    "Due to firewall, it will not be able to receive packets.\r\nDo you want to continue?",
    MB_OKCANCEL | MB_ICONINFORMATION};
const char kComplete33[] =
    "Installation is complete.\r\n\r\nClick velto icon in tray notification area,\r\na send window will be opened.";

void ExpectBoxes(const std::vector<Message>& expected, const std::vector<Box>& shown)
{
    ASSERT_EQ(expected.size(), shown.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].text, shown[i].text);
        EXPECT_EQ("Install", shown[i].caption);
        EXPECT_EQ(expected[i].type, shown[i].type);
    }
}

// "<dir>" in an expected action stands for the install folder.
std::vector<std::string> WithFolder(const std::vector<std::string>& actions, const std::string& folder)
{
    std::vector<std::string> out;
    for (std::string a : actions) {
        size_t at = a.find("<dir>");
        if (at != std::string::npos)
            a.replace(at, 5, folder);
        out.push_back(a);
    }
    return out;
}

// Firewall surveys: on with no rule for the program, on with an allowing
// rule, on with a blocking rule beside an allowing one, off.
constexpr FwRuleSurvey kNoRule = {1, 0, 0, 0, 0, 0, 2};
constexpr FwRuleSurvey kAllowingRule = {1, 1, 1, 0, 1, 0, 2};
constexpr FwRuleSurvey kBlockingRule = {1, 2, 2, 0, 1, 1, 1};
constexpr FwRuleSurvey kFirewallOff = {};

// --- The decision table ---------------------------------------------------------------

struct Decision {
    const char* name;
    SystemScript system;
    bool silent = false;
    bool internal = false;
    bool noPrevInstall = false;
    bool dontConfirmFirewall = false; // box 1141
    std::vector<int> answers = {};
    // Expected:
    std::vector<Message> boxes = {};
    int result = 1;
    std::vector<std::string> actions = {};
    bool installed = true;
    int fwCheckMode = 0; // afterwards; -1: not written
    bool surveyed = true;
    int exitCode = 0; // silent runs only
};

void PrintTo(const Decision& d, std::ostream* os) { *os << d.name; }

const Decision kDecisions[] = {
    // Windows XP: no folder, UAC or firewall question, even for a standard
    // user in a protected folder with the firewall asking.
    {.name = "WindowsXpChecksNothingAndWritesNoFwCheckMode",
     .system = {.vista = false, .admin = false, .protectedDir = true, .survey = kNoRule},
     .noPrevInstall = true,
     .actions = {"launch <dir> 2"},
     .fwCheckMode = -1,
     .surveyed = false},

    // The folder.
    {.name = "ProtectedFolderStandardUserOkStartsTheElevatedCopy",
     .system = {.admin = false, .protectedDir = true},
     .answers = {IDOK},
     .boxes = {kFolderAdmin22},
     .actions = {"elevate 1"},
     .installed = false,
     .fwCheckMode = -1,
     .surveyed = false},
    {.name = "ProtectedFolderStandardUserCancelStops",
     .system = {.admin = false, .protectedDir = true},
     .answers = {IDCANCEL},
     .boxes = {kFolderAdmin22},
     .result = 0,
     .installed = false,
     .fwCheckMode = -1,
     .surveyed = false},
    {.name = "ProtectedFolderElevatedAdminInstallsWithoutAsking",
     .system = {.admin = true, .protectedDir = true, .survey = kNoRule},
     .actions = {"firewall <dir>\\velto.exe", "launch <dir> 3"}},
    {.name = "ProtectedFolderUacOffInstallsWithoutAsking",
     .system = {.admin = false, .uac = false, .protectedDir = true, .survey = kNoRule},
     .actions = {"launch <dir> 3"}},
    {.name = "SilentProtectedFolderStandardUserStopsWithoutAWord",
     .system = {.admin = false, .protectedDir = true},
     .silent = true,
     .result = 0,
     .installed = false,
     .fwCheckMode = -1,
     .surveyed = false,
     .exitCode = kExitNeedsAdmin},

    // The firewall question: on, no rule, no other product, a workgroup, a
    // standard user under UAC, a dialog run.  Each row changes one of them.
    {.name = "FirewallNoRuleInAWorkgroupAsksOkStartsTheElevatedCopy",
     .system = {.admin = false, .survey = kNoRule},
     .answers = {IDOK},
     .boxes = {kFirewallAdmin23},
     .actions = {"elevate 1"},
     .installed = false},
    {.name = "FirewallNoRuleInADomainDoesNotAsk",
     .system = {.admin = false, .domain = true, .survey = kNoRule},
     .actions = {"launch <dir> 3"}},
    {.name = "FirewallAllowingRuleDoesNotAsk",
     .system = {.admin = false, .survey = kAllowingRule},
     .actions = {"launch <dir> 3"}},
    {.name = "FirewallBlockingRuleAsksEvenInADomain",
     .system = {.admin = false, .domain = true, .survey = kBlockingRule},
     .answers = {IDOK},
     .boxes = {kFirewallAdmin23},
     .actions = {"elevate 1"},
     .installed = false},
    {.name = "OtherFirewallProductDoesNotAsk",
     .system = {.admin = false, .otherFirewall = true, .survey = kNoRule},
     .actions = {"launch <dir> 3"}},
    {.name = "FirewallOffDoesNotAsk",
     .system = {.admin = false, .survey = kFirewallOff},
     .actions = {"launch <dir> 3"}},
    {.name = "FirewallUacOffDoesNotAsk",
     .system = {.admin = false, .uac = false, .survey = kNoRule},
     .actions = {"launch <dir> 3"}},
    {.name = "SilentDoesNotAskForTheFirewall",
     .system = {.admin = false, .survey = kNoRule},
     .silent = true,
     .actions = {"launch <dir> 0"}},
    {.name = "AdminIsNotAskedForTheFirewallAndGetsTheException",
     .system = {.admin = true, .survey = kNoRule},
     .actions = {"firewall <dir>\\velto.exe", "launch <dir> 3"}},
    {.name = "FirewallDeclinedThenContinueInstallsWithoutTheException",
     .system = {.admin = false, .survey = kNoRule},
     .answers = {IDCANCEL, IDOK},
     .boxes = {kFirewallAdmin23, kFirewallDeclined24},
     .actions = {"launch <dir> 3"}},
    {.name = "FirewallDeclinedTwiceStops",
     .system = {.admin = false, .survey = kNoRule},
     .answers = {IDCANCEL, IDCANCEL},
     .boxes = {kFirewallAdmin23, kFirewallDeclined24},
     .result = 0,
     .installed = false},
    {.name = "DontConfirmFirewallSkipsTheSurveyAndLeavesFwCheckModeAtOne",
     .system = {.admin = false, .survey = kNoRule},
     .dontConfirmFirewall = true,
     .actions = {"launch <dir> 3"},
     .fwCheckMode = 1,
     .surveyed = false},

    // The running product.
    {.name = "RunningProductCancelChangesNothing",
     .system = {.admin = false, .running = {true}},
     .answers = {IDCANCEL},
     .boxes = {kClose13},
     .result = 0,
     .installed = false,
     .fwCheckMode = -1,
     .surveyed = false},
    {.name = "RunningProductOkClosesItAndLooksAgain",
     .system = {.admin = false, .running = {true, false}},
     .answers = {IDOK},
     .boxes = {kClose13},
     .actions = {"close", "launch <dir> 3"}},
    {.name = "ProductStillRunningSays14AndStops",
     .system = {.admin = false, .running = {true, true}},
     .answers = {IDOK, IDOK},
     .boxes = {kClose13, kCannotClose14},
     .result = 0,
     .actions = {"close"},
     .installed = false},
    {.name = "SilentClosesWithoutAskingAndGoesOnWhenItStillRuns",
     .system = {.admin = false, .running = {true, true}},
     .silent = true,
     .actions = {"close", "launch <dir> 0"}},

    // The launch mode of a successful install (3 and 0 above).
    {.name = "FirstInstallStartsWithFirstRun",
     .system = {.admin = false},
     .noPrevInstall = true,
     .actions = {"launch <dir> 2"}},
    // An update that cannot install into its protected folder starts the
    // product it closed again; with no product running it starts none.
    {.name = "InternalProtectedFolderStandardUserStartsTheClosedProductWithUpdateErr",
     .system = {.admin = false, .protectedDir = true, .running = {true, false}},
     .silent = true,
     .internal = true,
     .result = 0,
     .actions = {"close", "launch <dir> 5"},
     .installed = false,
     .fwCheckMode = -1,
     .surveyed = false,
     .exitCode = kExitNeedsAdmin},
    {.name = "InternalProtectedFolderWithoutARunningProductStartsNothing",
     .system = {.admin = false, .protectedDir = true},
     .silent = true,
     .internal = true,
     .result = 0,
     .installed = false,
     .fwCheckMode = -1,
     .surveyed = false,
     .exitCode = kExitNeedsAdmin},
    {.name = "InternalInstallStartsUpdatedWithoutShortcutsOrPath",
     .system = {.admin = true},
     .silent = true,
     .internal = true,
     .noPrevInstall = true,
     .actions = {"firewall <dir>\\velto.exe", "launch <dir> 4"}},
};

class Decisions : public SequenceTest, public ::testing::WithParamInterface<Decision> {};

TEST_P(Decisions, FollowTheTable)
{
    const Decision& c = GetParam();
    SequenceDialog dlg;
    dlg.system.script = c.system;
    dlg.silent = c.silent;
    dlg.internal = c.internal;
    dlg.noPrevInstall = c.noPrevInstall;
    dlg.fwCheckMode = c.dontConfirmFirewall;
    dlg.answers.assign(c.answers.begin(), c.answers.end());
    Open(dlg, installUtf8);
    const int sentinel = 0x5EC;
    if (c.silent)
        dlg.exitCode = sentinel;

    EXPECT_EQ(c.result, dlg.RunInstall());

    ExpectBoxes(c.boxes, dlg.boxes);
    EXPECT_TRUE(dlg.answers.empty()) << "a question was not asked";
    EXPECT_EQ(WithFolder(c.actions, installUtf8), dlg.system.actions);
    EXPECT_TRUE(dlg.system.script.running.empty()) << "the product was not looked for as often as scripted";
    if (!dlg.system.actions.empty() && dlg.system.actions[0] == "elevate 1") {
        EXPECT_EQ(dlg.handle, dlg.system.elevatedOwner);
    }
    if (c.silent) {
        EXPECT_EQ(c.exitCode, dlg.exitCode);
    }

    // The questions behind the decisions.
    if (c.system.vista && (c.surveyed || c.system.protectedDir)) {
        EXPECT_TRUE(dlg.system.Asked("protected " + installUtf8)) << "the folder as it stands in the box";
    } else if (!c.system.vista) {
        EXPECT_FALSE(dlg.system.Asked("protected"));
        EXPECT_FALSE(dlg.system.Asked("uac"));
    }
    EXPECT_EQ(c.surveyed, dlg.system.Asked("survey " + installUtf8 + "\\velto.exe"));
    EXPECT_EQ(c.surveyed, dlg.system.Asked("domain"));
    EXPECT_EQ(c.surveyed, dlg.system.Asked("other firewall"));
    if (c.surveyed) {
        EXPECT_EQ(1, dlg.system.surveyFwCheckMode) << "\"FwCheckMode\" while the survey runs";
    }
    EXPECT_EQ(c.fwCheckMode, seq::FwCheckModeValue());

    // What the install left behind.
    const bool registered = c.installed && !c.internal;
    EXPECT_EQ(c.installed, vt::Exists(install + L"\\velto.exe"));
    EXPECT_EQ(registered ? installUtf8 : "(none)", seq::PathValue());
    EXPECT_EQ(registered, AnyLink());
    EXPECT_EQ(c.installed && c.system.admin, vt::KeyExists(HKEY_LOCAL_MACHINE, seq::kAppEntry));
    EXPECT_EQ(c.installed && c.system.admin, vt::KeyExists(HKEY_LOCAL_MACHINE, seq::kUninstallEntry));
    EXPECT_EQ(c.installed && !c.system.admin, vt::KeyExists(HKEY_CURRENT_USER, seq::kUninstallEntry));
    if (c.installed) {
        vt::ExpectInstalled(install);
        EXPECT_EQ(kModeFinished, dlg.mode);
        EXPECT_EQ(kComplete33, dlg.StatusText());
        EXPECT_EQ("Finished", dlg.ItemText(IDOK));
    } else {
        EXPECT_EQ(kModeReady, dlg.mode) << "an early return leaves the mode";
        EXPECT_EQ("Start", dlg.ItemText(IDOK));
    }
    if (registered) {
        EXPECT_TRUE(vt::Exists(startup + L"\\VELTO for Win.lnk"));
        EXPECT_TRUE(vt::Exists(desktop + L"\\VELTO for Win.lnk"));
    }
    dlg.DestroyHandle();
}

INSTANTIATE_TEST_SUITE_P(Cases, Decisions, ::testing::ValuesIn(kDecisions),
                         [](const auto& info) { return std::string(info.param.name); });

// The log says what the system answered, as the seam gave it: the user and
// the folder, the firewall survey's counts, a product that stayed running.
TEST_F(SequenceTest, TheLogSaysWhatTheSystemAnswered)
{
    vt::TestFolder logs(L"sequence-log");
    const struct {
        const char* label;
        SystemScript system;
        std::vector<std::string> lines;
    } cases[] = {
        {"a standard user under UAC, a protected folder",
         {.admin = false, .protectedDir = true},
         {"uac 1, standard user 1, protected 1"}},
        {"an administrator in a domain, a blocking rule",
         {.admin = true, .domain = true, .survey = kBlockingRule},
         {"uac 1, standard user 0, protected 0", "firewall 1, blocking 1, allowing 1, domain 1, other 0"}},
        {"UAC off, another firewall, the product still running",
         {.uac = false, .otherFirewall = true, .survey = kNoRule, .running = {true, true}},
         {"product still running", "uac 0, standard user 0, protected 0",
          "firewall 1, blocking 0, allowing 0, domain 0, other 1"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring log = logs / (L"run" + std::to_wstring(n++) + L".log");
        SequenceDialog dlg;
        dlg.system.script = c.system;
        dlg.silent = TRUE;
        Open(dlg, installUtf8);
        ASSERT_TRUE(OpenLog(log.c_str()));
        dlg.RunInstall();
        OpenLog(nullptr);
        dlg.DestroyHandle();
        std::vector<std::string> answers;
        for (const std::string& line : vt::ReadLines(log)) {
            const std::string text = line.substr(line.find("] ") + 2);
            for (const char* kind : {"uac ", "firewall ", "product "})
                if (text.compare(0, strlen(kind), kind) == 0 && text.compare(0, 19, "firewall exception:") != 0)
                    answers.push_back(text);
        }
        EXPECT_EQ(c.lines, answers);
        vt::RemoveTree(install);
    }
}

// An early return from a retry (mode 2) leaves the dialog in mode 2.
TEST_F(SequenceTest, DeclinedRetryStaysInTheFailedMode)
{
    SequenceDialog dlg;
    dlg.system.script = {.admin = false, .protectedDir = true};
    dlg.answers = {IDCANCEL};
    Open(dlg, installUtf8);
    dlg.SetMode(kModeFailed);
    EXPECT_EQ(0, dlg.RunInstall());
    EXPECT_EQ(kModeFailed, dlg.mode);
    EXPECT_EQ("Retry", dlg.ItemText(IDOK));
    dlg.DestroyHandle();
}

// --- A standard user ------------------------------------------------------------------------

// Below the 64-bit program-files folder (ProgramW6432; here a test folder,
// and the real function decides), a standard user under UAC needs
// administrator rights: a silent run ends with 2 and makes nothing, a dialog
// run asks for them instead of failing to make the folder.
TEST_F(SequenceTest, BelowThe64BitProgramFilesFolderAStandardUserNeedsAdministratorRights)
{
    const std::wstring programs64 = root / L"Program Files 64";
    vt::EnvBackup variable(L"ProgramW6432", programs64.c_str());
    const std::wstring folder = programs64 + L"\\Velto";
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "dialog");
        SequenceDialog dlg;
        dlg.system.script = {.admin = false, .windowsProtectedDir = true};
        dlg.silent = silent;
        if (!silent)
            dlg.answers = {IDCANCEL};
        Open(dlg, vt::Narrow(folder));
        dlg.exitCode = 0x5EC;

        EXPECT_EQ(0, dlg.RunInstall());

        if (silent) {
            EXPECT_EQ(kExitNeedsAdmin, dlg.exitCode);
        }
        ExpectBoxes(silent ? std::vector<Message>{} : std::vector<Message>{kFolderAdmin22}, dlg.boxes);
        EXPECT_EQ(std::vector<std::string>{}, dlg.system.actions);
        EXPECT_FALSE(vt::Exists(programs64));
        dlg.DestroyHandle();
    }
}

// A text value of the user's uninstall entry; "(none)" when it cannot be read.
std::wstring UserEntryText(const wchar_t* name)
{
    wchar_t text[1024] = L"";
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, seq::kUninstallEntry.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes)
        != ERROR_SUCCESS)
        return L"(none)";
    return text;
}

// The install of a user without administrator rights is listed among the
// user's own programs, where Wine's own uninstaller finds it: the entry
// under HKEY_CURRENT_USER, with the Uninstall key made on a profile that
// has none yet, and nothing in the machine's list or App Paths.
TEST_F(SequenceTest, AStandardUsersInstallIsListedAmongTheUsersOwnPrograms)
{
    const std::wstring userList = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    vt::KeyBackup userListBackup{HKEY_CURRENT_USER, userList};
    ASSERT_TRUE(userListBackup.Safe());
    RegDeleteTreeW(HKEY_CURRENT_USER, userList.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, userList.c_str());
    ASSERT_FALSE(vt::KeyExists(HKEY_CURRENT_USER, userList));
    const std::string line = "VELTO for Win|||Velto for Win";
    std::vector<std::string> listed = vt::ListedPrograms();
    ASSERT_EQ(0, std::count(listed.begin(), listed.end(), line)) << "listed before the install";

    SequenceDialog dlg;
    dlg.system.script = {.admin = false};
    Open(dlg, installUtf8);
    EXPECT_EQ(1, dlg.RunInstall());

    EXPECT_EQ(L"\"" + install + L"\\vtremove.exe\"", UserEntryText(L"UninstallString"));
    EXPECT_EQ(install, UserEntryText(L"InstallLocation"));
    EXPECT_EQ(vt::Widen(ProductVersionText()), UserEntryText(L"DisplayVersion"));
    DWORD size = 0, bytes = sizeof size;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, seq::kUninstallEntry.c_str(), L"EstimatedSize",
                                          RRF_RT_REG_DWORD, nullptr, &size, &bytes));
    EXPECT_EQ(vt::InstalledKiB(install), size);
    EXPECT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, seq::kUninstallEntry));
    EXPECT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, seq::kAppEntry)) << "App Paths is for administrators only";
    listed = vt::ListedPrograms();
    EXPECT_EQ(1, std::count(listed.begin(), listed.end(), line)) << ::testing::PrintToString(listed);
    dlg.DestroyHandle();
}

// Between the decisions and the first file: mode 1, string 31, the progress
// bar enabled, and the elevated copy's start flag spent.
TEST_F(SequenceTest, ExtractionRunsInModeOneWithItsStatus)
{
    struct Seen : SequenceDialog {
        int modeAtFirstStep = -1;
        std::string statusAtFirstStep;
        bool progressEnabled = false;
        int immAtFirstStep = -1;
        bool StepProgress() override
        {
            if (steps == 0) {
                modeAtFirstStep = mode;
                statusAtFirstStep = StatusText();
                progressEnabled = IsWindowEnabled(GetItem(IDC_PROGRESS)) != FALSE;
                immAtFirstStep = imm;
            }
            return SequenceDialog::StepProgress();
        }
    } dlg;
    dlg.imm = 1;
    Open(dlg, installUtf8);
    ASSERT_FALSE(IsWindowEnabled(dlg.GetItem(IDC_PROGRESS)));
    EXPECT_EQ(1, dlg.RunInstall());
    EXPECT_EQ(kModeInstalling, dlg.modeAtFirstStep);
    EXPECT_EQ("Installing\xE2\x80\xA6", dlg.statusAtFirstStep);
    EXPECT_TRUE(dlg.progressEnabled);
    EXPECT_EQ(0, dlg.immAtFirstStep);
    EXPECT_EQ(9, dlg.steps) << "a dialog run gives extraction the dialog to report to";
    dlg.DestroyHandle();
}

// Extract only: the files and the folder opened, and nothing else: no look
// for the product, no registration, no start.
TEST_F(SequenceTest, ExtractOnlyOpensTheFolderAndDoesNothingElse)
{
    SequenceDialog dlg;
    dlg.system.script = {.admin = true, .survey = kNoRule, .running = {true, true}};
    Open(dlg, installUtf8);
    dlg.CheckItem(IDC_EXTRACT_ONLY_CHECK, BST_CHECKED);

    EXPECT_EQ(1, dlg.RunInstall());

    EXPECT_TRUE(dlg.boxes.empty());
    EXPECT_EQ(std::vector<std::string>{"open " + installUtf8}, dlg.system.actions);
    EXPECT_FALSE(dlg.system.Asked("running"));
    vt::ExpectInstalled(install);
    EXPECT_EQ(kModeFinished, dlg.mode);
    EXPECT_EQ("(none)", seq::PathValue());
    EXPECT_FALSE(AnyLink());
    EXPECT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, seq::kAppEntry));
    EXPECT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, seq::kUninstallEntry));
    dlg.DestroyHandle();
}

// The folder is what the folder box says when the install starts, not what
// the dialog held when it opened (the user may have typed another).
TEST_F(SequenceTest, TheFolderComesFromTheFolderBox)
{
    SequenceDialog dlg;
    dlg.system.script = {.admin = false};
    Open(dlg, "C:\\Stale Velto");
    dlg.SetItemTextUtf8(IDC_INSTALL_FOLDER, installUtf8.c_str());

    EXPECT_EQ(1, dlg.RunInstall());

    EXPECT_EQ(installUtf8, std::string(dlg.installDir));
    vt::ExpectInstalled(install);
    EXPECT_EQ(installUtf8, seq::PathValue());
    EXPECT_EQ(std::vector<std::string>{"launch " + installUtf8 + " 3"}, dlg.system.actions);
    EXPECT_FALSE(vt::Exists(L"C:\\Stale Velto"));
    dlg.DestroyHandle();
}

// A relative folder typed into the box means one in the folder the user
// started in, as on the command line: the run asks about, and the box then
// shows, the whole folder (the product is started from the box).  The run
// stops at the protected folder, before anything is written.
TEST_F(SequenceTest, ARelativeFolderInTheBoxIsTakenInTheStartFolder)
{
    const std::string start = vt::Narrow(StartFolder());
    ASSERT_EQ(':', start[1]) << start;
    for (const char* typed : {"rel-box", ".\\rel-box"}) {
        SCOPED_TRACE(typed);
        SequenceDialog dlg;
        dlg.system.script = {.admin = false, .protectedDir = true};
        dlg.silent = TRUE;
        Open(dlg, "C:\\Stale Velto");
        dlg.SetItemTextUtf8(IDC_INSTALL_FOLDER, typed);
        EXPECT_EQ(0, dlg.RunInstall());
        EXPECT_EQ(start + "\\rel-box", std::string(dlg.installDir));
        EXPECT_EQ(start + "\\rel-box", dlg.ItemText(IDC_INSTALL_FOLDER));
        EXPECT_TRUE(dlg.system.Asked("protected " + start + "\\rel-box"));
        dlg.DestroyHandle();
    }
}

// How an elevated copy's run ends for its first copy: a successful install
// sends the folder and the start back; an extract-only run and a failed one
// send nothing, so that the first copy keeps waiting while the user retries
// or closes the elevated copy.
enum class ElevatedEnd { Installed, ExtractOnly, Failed };
struct ElevatedRun {
    const char* name;
    ElevatedEnd end;
};
void PrintTo(const ElevatedRun& r, std::ostream* os) { *os << r.name; }

class ElevatedCopy : public SequenceTest, public ::testing::WithParamInterface<ElevatedRun> {};

TEST_P(ElevatedCopy, HandsTheStartBackOnlyAfterAnInstall)
{
    const ElevatedEnd end = GetParam().end;
    seq::FirstCopy first;
    ASSERT_TRUE(first.CreateModeless(GetModuleHandleW(nullptr)));
    SetDlgItemTextW(first.handle, IDC_INSTALL_FOLDER, L"C:\\elsewhere");
    if (end == ElevatedEnd::Failed) {
        ASSERT_TRUE(vt::WriteBytes(install, "not a folder"));
    }
    SequenceDialog dlg;
    dlg.system.script = {.admin = true};
    dlg.noPrevInstall = true;
    dlg.parentWnd = first.handle;
    if (end == ElevatedEnd::Failed)
        dlg.answers = {IDOK}; // "Can't create directory"
    Open(dlg, installUtf8);
    if (end == ElevatedEnd::ExtractOnly)
        dlg.CheckItem(IDC_EXTRACT_ONLY_CHECK, BST_CHECKED);

    EXPECT_EQ(end == ElevatedEnd::Failed ? 0 : 1, dlg.RunInstall());
    seq::DrainMessages();

    wchar_t folder[1024] = L"";
    GetDlgItemTextW(first.handle, IDC_INSTALL_FOLDER, folder, 1024);
    switch (end) {
    case ElevatedEnd::Installed:
        EXPECT_EQ(std::vector<std::string>{"firewall " + installUtf8 + "\\velto.exe"}, dlg.system.actions)
            << "no start from the elevated copy";
        EXPECT_EQ(nullptr, dlg.parentWnd);
        ASSERT_EQ(1u, first.done.size());
        EXPECT_EQ(1u, first.done[0].first);
        EXPECT_EQ(kLaunchFirstRun, static_cast<int>(first.done[0].second));
        EXPECT_EQ(install, folder);
        EXPECT_EQ(kComplete33, dlg.StatusText());
        vt::ExpectInstalled(install);
        break;
    case ElevatedEnd::ExtractOnly:
    case ElevatedEnd::Failed:
        EXPECT_TRUE(first.done.empty()) << "the first copy was told to end";
        EXPECT_EQ(first.handle, dlg.parentWnd) << "the first copy is still waited for";
        EXPECT_STREQ(L"C:\\elsewhere", folder);
        EXPECT_EQ(end == ElevatedEnd::Failed ? kModeFailed : kModeFinished, dlg.mode);
        break;
    }
    dlg.DestroyHandle();
    seq::DrainMessages();
    if (end != ElevatedEnd::Installed) {
        // Only the window's end releases the first copy.
        EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}}), first.done);
    }
    first.DestroyHandle();
}

const ElevatedRun kElevatedRuns[] = {
    {"Installed", ElevatedEnd::Installed},
    {"ExtractOnly", ElevatedEnd::ExtractOnly},
    {"Failed", ElevatedEnd::Failed},
};
INSTANTIATE_TEST_SUITE_P(Ends, ElevatedCopy, ::testing::ValuesIn(kElevatedRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Never entered while it runs -------------------------------------------------------------

// What arrives while the files are written, dispatched by the progress
// step's wait: a second press of "Cancel" (a double click, or Enter twice),
// or a start message.  Neither may run a second install inside the first.
struct Interruption {
    const char* name;
    std::vector<UINT> messages; // IDOK: the button (WM_COMMAND); else the message itself
    int result;
    const char* box; // null: none
    int mode;
    std::vector<std::string> actions;
};
void PrintTo(const Interruption& i, std::ostream* os) { *os << i.name; }

class MidRun : public SequenceTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(MidRun, DoesNotStartASecondInstall)
{
    const Interruption& c = GetParam();
    struct Interrupted : SequenceDialog {
        std::vector<UINT> messages;
        bool StepProgress() override
        {
            if (++steps == 3)
                for (UINT m : messages) {
                    if (m == IDOK)
                        SendMessageW(handle, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(GetItem(IDOK)));
                    else
                        SendMessageW(handle, m, 0, 0);
                }
            if (mode != kModeInstalling || !handle)
                return false;
            progressBar.SendMessageAnsi(PBM_STEPIT, 0, 0);
            return true;
        }
    } dlg;
    dlg.messages = c.messages;
    dlg.system.script = {.admin = false};
    if (c.box)
        dlg.answers = {IDOK};
    Open(dlg, installUtf8);

    EXPECT_EQ(c.result, dlg.RunInstall());

    if (c.box) {
        ASSERT_EQ(1u, dlg.boxes.size());
        EXPECT_EQ(c.box, dlg.boxes[0].text);
    } else {
        EXPECT_TRUE(dlg.boxes.empty());
    }
    EXPECT_EQ(WithFolder(c.actions, installUtf8), dlg.system.actions);
    EXPECT_EQ(c.mode, dlg.mode);
    EXPECT_EQ(c.mode == kModeFinished ? 9 : 3, dlg.steps) << "one extraction";
    dlg.DestroyHandle();
}

const Interruption kInterruptions[] = {
    {"CancelPressedTwice", {IDOK, IDOK}, 0, "Canceled by User", kModeFailed, {}},
    {"StartMessage", {WM_INST_START}, 1, nullptr, kModeFinished, {"launch <dir> 3"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, MidRun, ::testing::ValuesIn(kInterruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// --- One install at a time ---------------------------------------------------------------

// Another install of the session, played by a thread of this process that
// holds the install lock until it lets go (or its thread ends).
class OtherInstall {
public:
    // Takes the lock now; `whileHeld` runs on the holder's thread, then the lock goes.
    template <typename F>
    explicit OtherInstall(F whileHeld)
    {
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, held, whileHeld] {
            HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstallLockName);
            took_ = mutex && WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0;
            SetEvent(held);
            whileHeld();
            if (took_)
                ReleaseMutex(mutex);
            if (mutex)
                CloseHandle(mutex);
            SetEvent(done_);
        });
        WaitForSingleObject(held, INFINITE);
        CloseHandle(held);
    }
    ~OtherInstall()
    {
        Join();
        CloseHandle(done_);
    }
    bool Took() const { return took_; }
    // Waits for the holder while this thread's windows answer it: a holder
    // that asks the dialog something never waits for a thread that waits for it.
    void Join()
    {
        while (MsgWaitForMultipleObjects(1, &done_, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
            seq::DrainMessages();
        if (thread_.joinable())
            thread_.join();
    }

private:
    HANDLE done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread_;
    bool took_ = false;
};

// Whether a thread other than this one can take the install lock now; it
// gives it back at once.
bool LockIsFree()
{
    bool free = false;
    std::thread([&free] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstallLockName);
        DWORD got = WaitForSingleObject(mutex, 0);
        free = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
        if (free)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
    }).join();
    return free;
}

// A window's text, asked of its thread (WM_GETTEXT): answered only while that
// thread dispatches messages.
std::wstring WindowText(HWND window)
{
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

// The same, read without asking the window's thread.
std::wstring StoredText(HWND window)
{
    wchar_t text[256] = L"";
    InternalGetWindowText(window, text, 256);
    return text;
}

// A second install waits for the first: its dialog says so in mode 1 (the
// folder box and "Modify" disabled, the button "Cancel") and keeps
// answering, touches nothing meanwhile, and runs in full once the lock is
// free.  The texts are read from the holder's thread, which the dialog's
// thread answers only while it dispatches messages in its wait.
TEST_F(SequenceTest, ASecondInstallWaitsShowingItThenRuns)
{
    SequenceDialog dlg;
    dlg.system.script = {.admin = false, .running = {true, false}};
    dlg.answers = {IDOK}; // "Do you permit to close VELTO?", once the lock is this run's
    Open(dlg, installUtf8);
    HWND d = dlg.handle;
    bool sawWaiting = false, folderLocked = false, nothingDone = false;
    OtherInstall other([&] {
        sawWaiting = vt::WaitUntil([&] {
            return WindowText(GetDlgItem(d, IDC_STATUS)) == L"Waiting\u2026"
                && WindowText(GetDlgItem(d, IDOK)) == L"Cancel";
        }, 60000);
        folderLocked = !IsWindowEnabled(GetDlgItem(d, IDC_INSTALL_FOLDER)) && !IsWindowEnabled(GetDlgItem(d, IDC_MODIFY));
        nothingDone = !vt::Exists(install) && seq::FwCheckModeValue() == -1;
    });
    ASSERT_TRUE(other.Took());

    EXPECT_EQ(1, dlg.RunInstall());
    other.Join();

    EXPECT_TRUE(sawWaiting) << "the dialog did not say it was waiting";
    EXPECT_TRUE(folderLocked);
    EXPECT_TRUE(nothingDone) << "the run went on while the other held the lock";
    EXPECT_EQ(1u, dlg.boxes.size()) << "the question comes after the wait";
    EXPECT_EQ(std::vector<std::string>({"close", "launch " + installUtf8 + " 3"}), dlg.system.actions);
    vt::ExpectInstalled(install);
    EXPECT_EQ(kModeFinished, dlg.mode);
    EXPECT_TRUE(LockIsFree()) << "given back at the end";
    dlg.DestroyHandle();
}

// The button while waiting gives the wait up: nothing asked, nothing done,
// the dialog as it was (here, after a failure: "Retry").
TEST_F(SequenceTest, TheButtonGivesTheWaitUp)
{
    SequenceDialog dlg;
    dlg.system.script = {.admin = false, .running = {true}};
    Open(dlg, installUtf8);
    dlg.SetMode(kModeFailed);
    HWND d = dlg.handle;
    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool sawWaiting = false;
    OtherInstall other([&] {
        sawWaiting = vt::WaitUntil([&] { return WindowText(GetDlgItem(d, IDC_STATUS)) == L"Waiting\u2026"; }, 60000);
        PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, IDOK)));
        WaitForSingleObject(returned, 60000); // held until the run has given up
    });

    EXPECT_EQ(0, dlg.RunInstall());
    SetEvent(returned);
    other.Join();
    CloseHandle(returned);

    EXPECT_TRUE(sawWaiting);
    EXPECT_TRUE(dlg.boxes.empty());
    EXPECT_TRUE(dlg.system.actions.empty());
    EXPECT_FALSE(dlg.system.Asked("running")) << "the product is looked for only with the lock";
    EXPECT_EQ(kModeFailed, dlg.mode);
    EXPECT_EQ("Retry", dlg.ItemText(IDOK));
    EXPECT_TRUE(IsWindowEnabled(dlg.GetItem(IDC_INSTALL_FOLDER)));
    EXPECT_FALSE(vt::Exists(install));
    dlg.system.script.running.clear();
    dlg.DestroyHandle();
}

// A silent run waits without a window, still answering its messages, and
// then installs.  The holder's message is answered only while the run's
// thread dispatches, which it does in its wait alone.
TEST_F(SequenceTest, ASilentInstallWaitsWithoutAWindow)
{
    SequenceDialog dlg;
    dlg.system.script = {.admin = false};
    dlg.silent = TRUE;
    Open(dlg, installUtf8);
    HWND d = dlg.handle;
    bool answered = false, hidden = false, nothingDone = false;
    OtherInstall other([&] {
        answered = SendMessageW(d, WM_GETTEXTLENGTH, 0, 0) >= 0;
        hidden = !IsWindowVisible(d) && !vt::HasVisibleWindow(GetCurrentProcessId());
        nothingDone = !vt::Exists(install);
    });

    EXPECT_EQ(1, dlg.RunInstall());
    other.Join();

    EXPECT_TRUE(answered);
    EXPECT_TRUE(hidden) << "a silent wait shows nothing";
    EXPECT_TRUE(nothingDone);
    vt::ExpectInstalled(install);
    EXPECT_EQ(std::vector<std::string>{"launch " + installUtf8 + " 0"}, dlg.system.actions);
    dlg.DestroyHandle();
}

// A holder that died holding the lock (a killed install) does not keep the
// next one waiting: the abandoned lock is taken.
TEST_F(SequenceTest, AnAbandonedLockIsTaken)
{
    std::thread([] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstallLockName);
        WaitForSingleObject(mutex, INFINITE);
        // Ends without ReleaseMutex: the lock is abandoned.
    }).join();
    SequenceDialog dlg;
    Open(dlg, installUtf8);
    EXPECT_EQ(1, dlg.RunInstall());
    vt::ExpectInstalled(install);
    EXPECT_TRUE(dlg.boxes.empty());
    EXPECT_TRUE(LockIsFree());
    dlg.DestroyHandle();
}

// The two copies of one hand-over are one install.  The first copy keeps the
// lock from starting its elevated copy until its window goes (after it has
// started the product the elevated copy handed back).
TEST_F(SequenceTest, TheFirstCopyKeepsTheLockForItsElevatedCopy)
{
    SequenceDialog first;
    first.system.script = {.admin = false, .protectedDir = true};
    first.answers = {IDOK};
    Open(first, installUtf8);
    ASSERT_EQ(1, first.RunInstall());
    ASSERT_EQ(std::vector<std::string>{"elevate 1"}, first.system.actions);
    EXPECT_FALSE(LockIsFree()) << "given back while the elevated copy runs";
    first.DestroyHandle();
    EXPECT_TRUE(LockIsFree());
}

// ... but not for one that never started (a refused prompt), nor once the
// copy it started has gone without handing back: shown again and idle, the
// first copy must not keep every other install in the session waiting.
TEST_F(SequenceTest, AFirstCopyWithoutItsElevatedCopyGivesTheLockBack)
{
    {
        SequenceDialog refused;
        refused.system.script = {.admin = false, .protectedDir = true, .elevationStarts = false};
        refused.answers = {IDOK};
        Open(refused, installUtf8);
        refused.RunInstall();
        ASSERT_EQ(std::vector<std::string>{"elevate 1"}, refused.system.actions);
        EXPECT_TRUE(LockIsFree()) << "kept for a copy that never started";
    }
    SequenceDialog first;
    first.system.script = {.admin = false, .protectedDir = true};
    first.answers = {IDOK};
    Open(first, installUtf8);
    ASSERT_EQ(1, first.RunInstall());
    ASSERT_FALSE(LockIsFree());
    // What the watch posts when the copy's process has ended.
    SendMessageW(first.handle, WM_INST_ALONE, 0, 0);
    EXPECT_TRUE(LockIsFree()) << "kept after the elevated copy was gone";
}

// ... and the elevated copy it started at once (imm 1) runs under that lock
// without waiting for it, also when it runs again after a failure.  A
// thread stands for the first copy's process, which holds the lock.
TEST_F(SequenceTest, AnElevatedCopyDoesNotWaitForItsFirstCopy)
{
    seq::FirstCopy firstWindow;
    ASSERT_TRUE(firstWindow.CreateModeless(GetModuleHandleW(nullptr)));
    ASSERT_TRUE(vt::WriteBytes(install, "not a folder")); // the first attempt fails
    SequenceDialog elevated;
    elevated.parentWnd = firstWindow.handle;
    elevated.imm = 1;
    elevated.answers = {IDOK}; // "Can't create directory"
    Open(elevated, installUtf8);
    HWND e = elevated.handle;
    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool waited = false;
    OtherInstall firstCopy([&] {
        vt::WaitUntil([&] {
            waited = StoredText(GetDlgItem(e, IDC_STATUS)) == L"Waiting\u2026";
            return waited || WaitForSingleObject(returned, 0) == WAIT_OBJECT_0;
        }, 120000);
        if (waited) // let the test end: give the wait up
            PostMessageW(e, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });

    EXPECT_EQ(0, elevated.RunInstall());
    EXPECT_EQ(kModeFailed, elevated.mode);
    ASSERT_TRUE(DeleteFileW(install.c_str()));
    EXPECT_EQ(1, elevated.RunInstall()) << "the retry";
    SetEvent(returned);
    firstCopy.Join();
    CloseHandle(returned);

    EXPECT_FALSE(waited) << "the elevated copy waited for its own first copy";
    vt::ExpectInstalled(install);
    seq::DrainMessages();
    EXPECT_EQ(1u, firstWindow.done.size()) << "the start handed back";
    elevated.DestroyHandle();
    firstWindow.DestroyHandle();
}

// --- Failed extraction ----------------------------------------------------------------

enum class Fault {
    FolderIsAFile,   // kind 1: the folder's name is taken by a file
    FileHeld,        // kind 2: the first file is held open by another process
    CancelledAtStep3 // kind 4: the button pressed before the second file
};

struct Failure {
    const char* name;
    Fault fault;
    bool silent = false;
    bool internal = false;
    // The message; "<dir>" is the install folder.  Null: no box.
    const char* message = nullptr;
    std::vector<std::string> actions = {};
    int exitCode = 0;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

const Failure kFailures[] = {
    {.name = "FolderInteractive", .fault = Fault::FolderIsAFile, .message = "Can't create directory"},
    {.name = "FolderSilentShowsTheBareFolder",
     .fault = Fault::FolderIsAFile,
     .silent = true,
     .message = "<dir>",
     .exitCode = kExitExtractFailed},
    {.name = "FolderInternalStartsTheProductWithUpdateErr",
     .fault = Fault::FolderIsAFile,
     .silent = true,
     .internal = true,
     .actions = {"launch <dir> 5"},
     .exitCode = kExitExtractFailed},
    {.name = "FileInteractiveNamesTheFile",
     .fault = Fault::FileHeld,
     .message = "Can't create file\r\n<dir>\\velto.chm"},
    {.name = "CancelInteractive", .fault = Fault::CancelledAtStep3, .message = "Canceled by User"},
};

class Failures : public SequenceTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(Failures, ShowTheirKindAndLeaveTheRetryMode)
{
    const Failure& c = GetParam();
    const std::wstring first = install + L"\\" + vt::Widen(kPayloadTable[0].name);
    std::unique_ptr<vt::FileHolder> holder;
    switch (c.fault) {
    case Fault::FolderIsAFile:
        MakeInstallFolderAFile();
        break;
    case Fault::FileHeld:
        HoldFirstFile(holder);
        break;
    case Fault::CancelledAtStep3:
        break;
    }
    SequenceDialog dlg;
    dlg.system.script = {.admin = true};
    dlg.silent = c.silent;
    dlg.internal = c.internal;
    dlg.cancelAtStep = c.fault == Fault::CancelledAtStep3 ? 3 : 0;
    if (c.message)
        dlg.answers = {IDOK};
    Open(dlg, installUtf8);
    dlg.exitCode = 0x5EC;

    EXPECT_EQ(0, dlg.RunInstall());

    if (c.message) {
        ASSERT_EQ(1u, dlg.boxes.size());
        EXPECT_EQ(WithFolder({c.message}, installUtf8)[0], dlg.boxes[0].text);
        EXPECT_EQ("Install", dlg.boxes[0].caption);
        EXPECT_EQ(static_cast<UINT>(MB_OK), dlg.boxes[0].type);
    } else {
        EXPECT_TRUE(dlg.boxes.empty());
    }
    EXPECT_EQ(WithFolder(c.actions, installUtf8), dlg.system.actions) << "nothing started but the update error";
    EXPECT_EQ(c.exitCode, dlg.exitCode);
    EXPECT_EQ(kModeFailed, dlg.mode);
    EXPECT_EQ("Retry", dlg.ItemText(IDOK));
    EXPECT_EQ("(none)", seq::PathValue());
    EXPECT_FALSE(AnyLink());
    EXPECT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, seq::kAppEntry));
    if (c.fault == Fault::CancelledAtStep3) {
        // The files written before the cancel go with it.
        EXPECT_FALSE(vt::Exists(first));
        EXPECT_FALSE(vt::Exists(install + L"\\" + vt::Widen(kPayloadTable[1].name)));
    }
    if (c.fault == Fault::FolderIsAFile) {
        std::string content;
        ASSERT_TRUE(vt::ReadBytes(install, &content));
        EXPECT_EQ("not a folder", content);
    }
    dlg.DestroyHandle();
}

INSTANTIATE_TEST_SUITE_P(Cases, Failures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed run's button retries: the second run, with the fault gone, installs.
TEST_F(SequenceTest, RetryAfterAFailureInstalls)
{
    ASSERT_TRUE(vt::WriteBytes(install, "not a folder"));
    SequenceDialog dlg;
    dlg.answers = {IDOK};
    Open(dlg, installUtf8);
    ASSERT_EQ(0, dlg.RunInstall());
    ASSERT_EQ(kModeFailed, dlg.mode);
    ASSERT_TRUE(DeleteFileW(install.c_str()));

    EXPECT_EQ(1, dlg.RunInstall());
    EXPECT_EQ(kModeFinished, dlg.mode);
    EXPECT_EQ(0, dlg.exitCode);
    vt::ExpectInstalled(install);
    EXPECT_EQ(installUtf8, seq::PathValue());
    dlg.DestroyHandle();
}

} // namespace
