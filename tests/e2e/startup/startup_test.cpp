// The start of setup.exe: its command line goes through the dialog object's
// parser and default folder.  A refused command line (or /HELP) shows the
// usage message and ends, changing nothing but creating the product key: a
// silent run that was refused with 87, else with 0; an interactive start shows the dialog on the folder the settings
// pick and installs nothing until Start; a silent start installs there.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>

#include "setuprun.h"
#include "installed.h"
#include "resource_ids.h"
#include "testlib.h"

namespace {

using vt::SetupCommand;

// The product key without values before and after each test, the links and
// the product a silent install starts taken away again (vt::SetupRun).
class ProductKeyTest : public vt::SetupRun {
protected:
    static void SetPath(const std::wstring& path) { ASSERT_TRUE(vt::SetProductPath(path)); }
};

std::wstring Env(const wchar_t* name)
{
    wchar_t buffer[1024] = L"";
    DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer) : std::wstring();
}

std::wstring PerUserDefault() { return Env(L"LOCALAPPDATA") + L"\\Velto"; }

// --- The usage message ------------------------------------------------------------------

const wchar_t kUsage[] = L"Velto_installer usage\r\n"
                         L"  /SILENT ... silent install mode\r\n"
                         L"  /INSTDIR=\"path\" ... default path\r\n"
                         L"  /HELP ... show help(this message)";

using UsageTest = ProductKeyTest;

// Each refused command line names a target folder that must not appear.
TEST_F(UsageTest, ARefusedCommandLineShowsTheUsageAndChangesNothing)
{
    vt::TestFolder base(L"startup-usage");
    std::wstring target = base / L"target folder";
    std::wstring longest = base.Path() + L"\\";
    longest += std::wstring(778 - vt::Narrow(longest).size(), L'x');
    ASSERT_EQ(778u, vt::Narrow(longest).size());
    struct {
        const char* name;
        std::wstring arguments;
        DWORD exitCode;
    } cases[] = {
        {"help", L"/HELP /SILENT /INSTDIR=\"" + target + L"\"", kExitInstalled},
        {"unclosed quote", L"/SILENT /INSTDIR=\"" + target, kExitRefused},
        {"779 bytes", L"/SILENT /INSTDIR=\"" + longest + L"x\"", kExitRefused},
        {"779 bytes unquoted", L"/INSTDIR=" + longest + L"x /SILENT", kExitRefused},
        {"interactive unclosed quote", L"/INSTDIR=\"" + target, kExitInstalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeW(HKEY_CURRENT_USER, vt::kProductKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, vt::kProductKey);
        vt::Process setup;
        ASSERT_TRUE(setup.Start(SetupCommand(c.arguments)));
        HWND box = vt::WaitForCaption(setup.Id(), L"msg", vt::kGiveUpMs);
        ASSERT_NE(nullptr, box) << "no message box with the caption msg";
        EXPECT_EQ(kUsage, vt::MessageBoxText(box));
        EXPECT_EQ(STILL_ACTIVE, setup.Wait(0)) << "it waits for the user";
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        EXPECT_EQ(c.exitCode, setup.Wait(vt::kGiveUpMs));
        EXPECT_FALSE(vt::Exists(target));
        EXPECT_FALSE(vt::Exists(longest));
        EXPECT_FALSE(vt::Exists(PerUserDefault()));
        EXPECT_EQ(0, vt::ProductValueCount()) << "the product key is made, and nothing in it";
    }
}

// --- Silent starts --------------------------------------------------------------------------

// The parser's debug line for the value it took.
bool HasPathLine(const vt::DebugRun& run, const std::string& value)
{
    std::string expected = "exp path=<" + value + "> len=" + std::to_string(value.size()) + "\n";
    for (const vt::DebugLine& line : run.lines)
        if (line.bytes.size() >= expected.size() + 9
            && line.bytes.compare(line.bytes.size() - expected.size(), expected.size(), expected) == 0)
            return true;
    return false;
}

using SilentStart = ProductKeyTest;

TEST_F(SilentStart, InstallsIntoAQuotedFolderWithBlanksAndSaysSo)
{
    vt::TestFolder base(L"startup-quoted");
    std::wstring folder = base / L"My Velto";
    SetPath(base / L"saved"); // the option comes first
    vt::DebugRun run = vt::RunCapturingDebugOutput(SetupCommand(L"/INSTDIR=\"" + folder + L"\" /SILENT"));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(vt::ExitOf(kExitInstalled), run.exitCode);
    EXPECT_TRUE(HasPathLine(run, vt::Narrow(folder)));
    vt::ExpectInstalled(folder);
    EXPECT_FALSE(vt::Exists(base / L"saved"));
    vt::EndProductProcesses(); // the install started it from base
}

// The parser takes 778 bytes; extraction then refuses a folder that leaves no
// room for the file names, before it makes anything.
TEST_F(SilentStart, The778ByteValueIsTakenAndThenRefusedByExtraction)
{
    vt::TestFolder base(L"startup-778");
    std::wstring folder = base.Path() + L"\\";
    folder += std::wstring(778 - vt::Narrow(folder).size(), L'y');
    std::vector<std::wstring> messages;
    vt::DebugRun run = vt::RunCapturingDebugOutput(SetupCommand(L"/SILENT /INSTDIR=\"" + folder + L"\""), vt::kGiveUpMs,
                                                   [&](DWORD pid) { messages = vt::AnswerInstallMessages(pid); });
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(HasPathLine(run, vt::Narrow(folder))) << "the value was not taken";
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), run.exitCode) << "extraction failure kind 1: the folder";
    EXPECT_EQ(1u, messages.size()) << "a silent failure still says why";
    EXPECT_FALSE(vt::Exists(folder));
}

// Without a folder on the command line: the saved "Path", else the per-user
// default; "/SILENTX" is still silent, and an empty value is no folder.
TEST_F(SilentStart, WithoutAFolderInstallsIntoTheSavedOne)
{
    for (const wchar_t* arguments : {L"/SILENTX", L"/INSTDIR= /SILENT"}) {
        SCOPED_TRACE(vt::Narrow(arguments));
        vt::TestFolder base(L"startup-saved");
        std::wstring saved = base / L"saved velto";
        SetPath(saved);
        vt::Process setup;
        ASSERT_TRUE(setup.Start(SetupCommand(arguments)));
        ASSERT_EQ(0u, setup.Wait(vt::kGiveUpMs));
        vt::ExpectInstalled(saved);
        vt::EndProductProcesses(); // the install started it from base
    }
}

TEST_F(SilentStart, WithoutAnyFolderInstallsUnderTheLocalApplicationData)
{
    std::wstring folder = PerUserDefault();
    ASSERT_NE(std::wstring::npos, folder.find(L"\\AppData\\Local\\Velto"));
    vt::RemoveTree(folder);
    SetPath(L""); // an empty saved folder counts as none
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT")));
    EXPECT_EQ(vt::ExitOf(kExitInstalled), setup.Wait(vt::kGiveUpMs));
    vt::ExpectInstalled(folder);
    vt::EndProductProcesses();
    vt::RemoveTree(folder);
}

// --- Interactive starts ---------------------------------------------------------------------

using InteractiveStart = ProductKeyTest;

// The dialog opens on the folder the settings pick and waits; Esc then ends
// the program with nothing installed and nothing written to the product key.
TEST_F(InteractiveStart, ShowsTheFolderTheSettingsPickAndInstallsNothingUntilStart)
{
    vt::TestFolder base(L"startup-interactive");
    struct {
        const char* name;
        std::wstring saved; // "Path" before the start; none when empty
        std::wstring arguments;
        std::wstring shown;
    } cases[] = {
        {"named over saved", base / L"saved", L"/INSTDIR=" + base.Path() + L"\\named", base / L"named"},
        {"quoted with blanks", L"", L"/INSTDIR=\"" + base.Path() + L"\\my velto\"", base / L"my velto"},
        {"saved", base / L"saved", L"", base / L"saved"},
        {"nothing: the per-user default", L"", L"", PerUserDefault()},
        {"lower-case options are no options", L"", L"/silent /instdir=\"" + base.Path() + L"\\lower\"",
         PerUserDefault()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vt::ClearProductValues();
        if (!c.saved.empty())
            SetPath(c.saved);
        vt::Process setup;
        ASSERT_TRUE(setup.Start(SetupCommand(c.arguments)));
        HWND dialog = vt::WaitForSetupDialog(setup.Id(), vt::kGiveUpMs);
        ASSERT_NE(nullptr, dialog) << "no setup dialog";
        EXPECT_EQ(c.shown, vt::ItemText(dialog, IDC_INSTALL_FOLDER));
        // The folder box answered from the dialog's loop: it waits for the user.
        EXPECT_EQ(STILL_ACTIVE, setup.Wait(0)) << "it waits for the user";
        vt::Command(dialog, IDCANCEL);
        EXPECT_EQ(vt::ExitOf(kExitInstalled), setup.Wait(vt::kGiveUpMs));
        EXPECT_FALSE(vt::Exists(c.shown));
        EXPECT_EQ(c.saved.empty() ? 0 : 1, vt::ProductValueCount()) << "nothing written to the product key";
    }
}

// The product updates itself from its own folder: /INTERNAL installs beside
// the running copy whatever /INSTDIR= says.
TEST_F(SilentStart, InternalInstallsIntoTheProgramsOwnFolder)
{
    vt::TestFolder own(L"startup-internal");
    vt::TestFolder other(L"startup-other");
    std::wstring copy = own / L"setup.exe";
    ASSERT_TRUE(CopyFileW(VELTO_SETUP_EXE_W, copy.c_str(), FALSE));
    vt::Process setup;
    ASSERT_TRUE(setup.Start(L"\"" + copy + L"\" /INTERNAL /INSTDIR=\"" + other.Path() + L"\""));
    ASSERT_EQ(0u, setup.Wait(vt::kGiveUpMs));
    vt::ExpectInstalled(own.Path());
    EXPECT_FALSE(vt::Exists(other / L"velto.exe"));
    vt::EndProductProcesses(); // the install started it from own
}

} // namespace
