// The install sequence's decisions against a scripted system (Windows XP, a
// standard user, UAC off, a domain member, another firewall product, firewall
// rules) and everything else for real under Wine: dialog 149, extraction into
// a test folder, the product key, shortcuts and the machine entries.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "installed.h"
#include "launch.h"
#include "seqfixture.h"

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
const Message kFolderAdmin22 = {"Admin privilege for instration is required.\r\nDo you allow to run as Admin?",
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

// In an elevated copy the start goes back to the first copy with the folder;
// the copy itself starts nothing.
TEST_F(SequenceTest, ElevatedCopyHandsTheStartBackToTheFirstCopy)
{
    seq::FirstCopy first;
    ASSERT_TRUE(first.CreateModeless(GetModuleHandleW(nullptr)));
    SetDlgItemTextW(first.handle, IDC_INSTALL_FOLDER, L"C:\\elsewhere");
    SequenceDialog dlg;
    dlg.system.script = {.admin = true};
    dlg.noPrevInstall = true;
    dlg.parentWnd = first.handle;
    Open(dlg, installUtf8);

    EXPECT_EQ(1, dlg.RunInstall());
    seq::DrainMessages();

    EXPECT_EQ(std::vector<std::string>{"firewall " + installUtf8 + "\\velto.exe"}, dlg.system.actions)
        << "no start from the elevated copy";
    EXPECT_EQ(nullptr, dlg.parentWnd);
    ASSERT_EQ(1u, first.done.size());
    EXPECT_EQ(1u, first.done[0].first);
    EXPECT_EQ(kLaunchFirstRun, static_cast<int>(first.done[0].second));
    wchar_t folder[1024] = L"";
    GetDlgItemTextW(first.handle, IDC_INSTALL_FOLDER, folder, 1024);
    EXPECT_EQ(install, folder);
    EXPECT_EQ(kComplete33, dlg.StatusText());
    vt::ExpectInstalled(install);
    dlg.DestroyHandle();
    first.DestroyHandle();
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
        ASSERT_TRUE(vt::WriteBytes(install, "not a folder"));
        break;
    case Fault::FileHeld:
        ASSERT_TRUE(CreateDirectoryW(install.c_str(), nullptr));
        holder = std::make_unique<vt::FileHolder>(first, 0);
        ASSERT_TRUE(holder->Held());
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
