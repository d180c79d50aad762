// Runs that nobody watches, through the system seam: a silent or passive run
// with the message boxes suppressed ends in every row of the sequence with
// its exit code and the reason for the log's last line, and the text its box
// would have shown is in the log.  The rows a Wine process cannot reach (a
// standard user's protected folder) come from the scripted system; the rest
// is real: the folder, a held file, the dialog and its button and Esc.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "installed.h"
#include "seqfixture.h"

namespace {

using seq::QuietDialog;
using seq::SequenceTest;
using seq::SystemScript;

enum class Fault {
    None,
    FolderIsAFile, // the folder's name is taken by a file
    FileHeld,      // the first file is held open, not to be moved, by another process
};

struct QuietRow {
    const char* name;
    SystemScript system;
    bool passive = false;
    bool internal = false;
    Fault fault = Fault::None;
    int okAtStep = 0;  // the progress step at which the dialog's button is pressed (Enter)
    int escAtStep = 0; // ... at which Esc is pressed
    // Expected; "<dir>" is the install folder.
    int exitCode = 0;
    const char* reason = "installed";
    const char* message = nullptr; // what the suppressed box said; null: no box
    std::vector<std::string> actions = {};
    bool installed = false;
};

void PrintTo(const QuietRow& r, std::ostream* os) { *os << r.name; }

std::string WithFolder(std::string text, const std::string& folder)
{
    for (size_t at; (at = text.find("<dir>")) != std::string::npos;)
        text.replace(at, 5, folder);
    return text;
}

const QuietRow kQuietRows[] = {
    {.name = "NeedsAdminEndsWithTwo",
     .system = {.admin = false, .protectedDir = true},
     .exitCode = kExitNeedsAdmin,
     .reason = "needs administrator rights"},
    {.name = "PassiveNeedsAdminEndsWithTwo",
     .system = {.admin = false, .protectedDir = true},
     .passive = true,
     .exitCode = kExitNeedsAdmin,
     .reason = "needs administrator rights"},
    {.name = "FolderIsAFile",
     .fault = Fault::FolderIsAFile,
     .exitCode = kExitExtractFailed,
     .reason = "extraction failed: <dir>",
     .message = "<dir>"},
    {.name = "FileHeld",
     .fault = Fault::FileHeld,
     .exitCode = kExitExtractFailed,
     .reason = "extraction failed: <dir>\\velto.chm",
     .message = "<dir>\\velto.chm"},
    {.name = "InternalFolderIsAFileStartsTheProductWithUpdateErr",
     .internal = true,
     .fault = Fault::FolderIsAFile,
     .exitCode = kExitExtractFailed,
     .reason = "extraction failed: <dir>",
     .actions = {"launch <dir> 5"}},
    {.name = "ProductThatWillNotCloseDoesNotStopIt",
     .system = {.running = {true, true}},
     .actions = {"close", "firewall <dir>\\velto.exe", "launch <dir> 0"},
     .installed = true},
    // A passive run reports to its dialog step by step; it has no button to
    // press (Enter does nothing), and Esc or the close box cancels.
    {.name = "PassiveIgnoresEnterAndInstalls",
     .passive = true,
     .okAtStep = 3,
     .actions = {"firewall <dir>\\velto.exe", "launch <dir> 0"},
     .installed = true},
    {.name = "PassiveEscCancelsWithOne",
     .passive = true,
     .escAtStep = 3,
     .exitCode = kExitExtractFailed,
     .reason = "cancelled"},
    {.name = "PassiveFolderIsAFile",
     .passive = true,
     .fault = Fault::FolderIsAFile,
     .exitCode = kExitExtractFailed,
     .reason = "extraction failed: <dir>",
     .message = "<dir>"},
};

class Quiet : public SequenceTest, public ::testing::WithParamInterface<QuietRow> {
protected:
    void SetUp() override
    {
        SequenceTest::SetUp();
        SuppressMessageBoxes();
        ASSERT_TRUE(OpenLog(log.c_str()));
    }
    void TearDown() override
    {
        OpenLog(nullptr); // closes it
        SequenceTest::TearDown();
    }
    const std::wstring log = root / L"quiet.log";
};

TEST_P(Quiet, EndsWithItsCodeAndReasonAndLogsWhatItsBoxSaid)
{
    const QuietRow& c = GetParam();
    std::unique_ptr<vt::FileHolder> holder;
    switch (c.fault) {
    case Fault::FolderIsAFile:
        MakeInstallFolderAFile();
        break;
    case Fault::FileHeld:
        HoldFirstFile(holder);
        break;
    case Fault::None:
        break;
    }
    struct Dialog : QuietDialog {
        int escAtStep = 0;
        bool StepProgress() override
        {
            if (steps + 1 == escAtStep)
                SendMessageW(handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return QuietDialog::StepProgress();
        }
    } dlg;
    dlg.system.script = c.system;
    dlg.silent = TRUE;
    dlg.passive = c.passive;
    dlg.internal = c.internal;
    dlg.cancelAtStep = c.okAtStep;
    dlg.escAtStep = c.escAtStep;
    Open(dlg, installUtf8);
    if (c.passive)
        dlg.SetMode(kModeInstalling); // as the set-up leaves a passive dialog
    SetExitReason("");

    dlg.RunInstall();

    EXPECT_TRUE(dlg.boxes.empty()) << "a box was asked for while boxes are suppressed";
    EXPECT_EQ(c.exitCode, dlg.exitCode);
    EXPECT_EQ(WithFolder(c.reason, installUtf8), ExitReason());
    std::vector<std::string> messages;
    for (const std::string& text : seq::LogTexts(log))
        if (text.compare(0, 9, "message: ") == 0)
            messages.push_back(text.substr(9));
    if (c.message) {
        EXPECT_EQ(std::vector<std::string>{WithFolder(c.message, installUtf8)}, messages);
        EXPECT_EQ(1, dlg.quietBoxes);
    } else {
        EXPECT_TRUE(messages.empty()) << messages[0];
        EXPECT_EQ(0, dlg.quietBoxes);
    }
    std::vector<std::string> actions;
    for (const std::string& a : c.actions)
        actions.push_back(WithFolder(a, installUtf8));
    EXPECT_EQ(actions, dlg.system.actions);
    EXPECT_EQ(c.installed, vt::Exists(install + L"\\velto.exe"));
    if (c.installed)
        vt::ExpectInstalled(install);
    if (c.passive && c.installed) {
        EXPECT_EQ(9, dlg.steps) << "the dialog follows a passive run";
    } else if (!c.passive) {
        EXPECT_EQ(0, dlg.steps) << "a hidden silent run reports to no dialog";
    }
    if (c.escAtStep) {
        EXPECT_EQ(nullptr, dlg.handle) << "Esc ends the window";
        EXPECT_FALSE(vt::Exists(install + L"\\velto.chm")) << "the files written so far go";
    } else {
        dlg.DestroyHandle();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Quiet, ::testing::ValuesIn(kQuietRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
