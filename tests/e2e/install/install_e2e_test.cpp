// setup.exe as a deployment tool runs it: silent installs and the product's
// own update (/INTERNAL), what each leaves and starts, the exit codes, the
// debug line it leaves when a target file cannot be replaced, and the usage
// message of /HELP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "installed.h"
#include "setuprun.h"
#include "shell_fixture.h"
#include "testlib.h"

namespace {

using vt::SetupCommand;
using SilentInstall = vt::SetupRun;

TEST_F(SilentInstall, InstallsIntoAJapaneseFolderWithBlanks)
{
    vt::TestFolder base(L"e2e-\u65e5\u672c\u8a9e");
    std::wstring folder = base / L"\u30d9\u30eb\u30c8 \u30e1\u30c3\u30bb\u30f3\u30b8\u30e3\u30fc";
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + folder + L"\"")));
    ASSERT_EQ(0u, setup.Wait(vt::kGiveUpMs));
    vt::ExpectInstalled(folder);
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartLine(folder, ""), Starts()[0]);
    vt::EndProductProcesses(); // before its folder goes
}

TEST_F(SilentInstall, ATargetThatStaysLockedLeavesADebugLineWithItsPath)
{
    vt::TestFolder folder(L"e2e-locked");
    std::wstring target = folder / L"velto.chm";
    vt::FileHolder holder(target, 0);
    ASSERT_TRUE(holder.Held());

    DWORD start = GetTickCount();
    std::vector<std::wstring> messages;
    vt::DebugRun run = vt::RunCapturingDebugOutput(SetupCommand(L"/SILENT /INSTDIR=" + folder.Path()), vt::kGiveUpMs,
                                                   [&](DWORD pid) { messages = vt::AnswerInstallMessages(pid); });
    ASSERT_TRUE(run.started);
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), run.exitCode) << "extraction failed";
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::wstring::npos, messages[0].find(target)) << vt::Narrow(messages[0]);
    EXPECT_GE(GetTickCount() - start, 5000u) << "silent: eleven attempts, each followed by 500 ms";

    std::wstring expected = L"dst(" + target + L") open err(20)\n"; // 0x20: sharing violation
    bool found = false;
    for (const vt::DebugLine& line : run.lines) {
        // "%04d.%02d: " then the message.
        if (line.wide.size() >= expected.size() + 9 && line.wide.substr(line.wide.size() - expected.size()) == expected) {
            found = true;
            EXPECT_EQ(L'.', line.wide[4]);
            EXPECT_EQ(L": ", line.wide.substr(7, 2));
        }
    }
    EXPECT_TRUE(found) << "no line ending in " << vt::Narrow(expected);
    EXPECT_FALSE(vt::Exists(folder / L"vtremove.exe")) << "nothing after the failed file";
}

// --- Long folders --------------------------------------------------------------------------

// base + "\\" + components, exactly `bytes` long (base is ASCII here), with
// every folder but the last one made.  Linux takes at most 255 bytes in one
// path component, so a long folder takes several.
std::wstring LongFolderWithParents(const std::wstring& base, size_t bytes)
{
    std::wstring path = base;
    for (wchar_t letter = L'a';; letter++) {
        size_t left = bytes - vt::Narrow(path).size() - 1;
        size_t take = left <= 200 ? left : 150;
        if (take < left)
            CreateDirectoryW((path + L"\\" + std::wstring(take, letter)).c_str(), nullptr);
        path += L"\\" + std::wstring(take, letter);
        if (take == left)
            return path;
    }
}

// The command line takes a folder of up to 778 bytes, but every file path
// must fit 779 bytes: with the 12-byte names of the payload, 766 is the
// longest folder.  Longer ones are refused with exit code 1 before anything
// is made, instead of installing part of the payload (or running past the
// path buffer).
TEST_F(SilentInstall, AFolderTooLongForThePayloadIsRefusedWithNothingWritten)
{
    vt::TestFolder base(L"e2e-long");
    for (size_t bytes : {767u, 778u}) {
        SCOPED_TRACE(bytes);
        std::wstring folder = LongFolderWithParents(base.Path(), bytes);
        ASSERT_EQ(bytes, folder.size());
        vt::Process setup;
        ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + folder + L"\"")));
        EXPECT_EQ(1u, vt::AnswerInstallMessages(setup.Id()).size());
        EXPECT_EQ(vt::ExitOf(kExitExtractFailed), setup.Wait(vt::kGiveUpMs)) << "kind 1: the folder";
        EXPECT_FALSE(vt::Exists(folder)) << "the folder was made";
        vt::RemoveTree(base.Path() + L"\\a");
    }
}

TEST_F(SilentInstall, TheLongestFolderThatFitsTakesAllSevenFiles)
{
    vt::TestFolder base(L"e2e-longest");
    std::wstring folder = LongFolderWithParents(base.Path(), 766);
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + folder + L"\"")));
    ASSERT_EQ(0u, setup.Wait(vt::kGiveUpMs));
    // The exit code alone could hide a crash: the files must be there.
    vt::ExpectInstalled(folder);
    vt::EndProductProcesses(); // before its folder goes
}

// --- What a silent run leaves, starts and answers ---------------------------------------------

// Watches process pid until it ends: true when it ever showed a window.
bool EverShowedAWindow(vt::Process& process, DWORD ms = vt::kGiveUpMs)
{
    bool shown = false;
    vt::WaitUntil([&] {
        shown = shown || vt::HasVisibleWindow(process.Id());
        return process.Wait(0) != STILL_ACTIVE;
    }, ms);
    return shown;
}

TEST_F(SilentInstall, ShowsNothingMakesTheLinksSavesTheFolderAndStartsTheProductPlain)
{
    std::wstring target = folder_ / L"app";
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=" + target)));
    EXPECT_FALSE(EverShowedAWindow(setup));
    EXPECT_EQ(vt::ExitOf(kExitInstalled), setup.Wait(0));
    vt::ExpectInstalled(target);
    EXPECT_TRUE(vt::Exists(vt::StartupLink()));
    EXPECT_TRUE(vt::Exists(vt::DesktopLink()));
    std::wstring saved;
    EXPECT_TRUE(vt::ReadProductPath(&saved));
    EXPECT_EQ(target, saved);
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartLine(target, ""), Starts()[0]) << "no switch";
}

// The message box is the one window a silent run shows; the run then ends by
// itself with 1, having registered and started nothing.
TEST_F(SilentInstall, AFailureShowsItsDetailThenEndsWithOne)
{
    std::wstring target = folder_ / L"app";
    ASSERT_TRUE(vt::WriteBytes(target, "a file where the folder should be"));
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=" + target)));
    std::vector<std::wstring> messages = vt::AnswerInstallMessages(setup.Id());
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(target, messages[0]) << "silent: the detail alone";
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), setup.Wait(vt::kGiveUpMs));
    std::wstring saved;
    EXPECT_FALSE(vt::ReadProductPath(&saved));
    EXPECT_FALSE(vt::Exists(vt::StartupLink()));
    EXPECT_TRUE(Starts().empty());
}

// --- Several installs at once -----------------------------------------------------------------

// A text value under HKEY_LOCAL_MACHINE; "(none)" when it cannot be read.
std::wstring MachineText(const wchar_t* key, const wchar_t* value)
{
    wchar_t text[1024] = L"";
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
        return L"(none)";
    return text;
}

// The renames waiting for the next restart that name something in folder.
int PendingRenamesIn(const std::wstring& folder)
{
    std::vector<wchar_t> list(1 << 16);
    DWORD bytes = static_cast<DWORD>(list.size() * sizeof(wchar_t) - 2 * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
                     L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, list.data(), &bytes)
        != ERROR_SUCCESS)
        return 0;
    int found = 0;
    for (const wchar_t* entry = list.data(); *entry; entry += wcslen(entry) + 1)
        found += std::wstring(entry).find(folder) != std::wstring::npos;
    return found;
}

// Silent installs started at once run one after the other: each closes the
// product the one before started, so exactly one product runs at the end,
// and every system entry names the folder of the install that ran last
// (the one whose product runs).  Into one folder, no file is found in use.
TEST_F(SilentInstall, ConcurrentRunsInstallOneAtATime)
{
    vt::ComScope com;
    struct Round {
        const char* name;
        std::vector<std::wstring> folders;
    };
    const Round rounds[] = {
        {"two folders", {folder_ / L"first", folder_ / L"second"}},
        {"one folder four times", std::vector<std::wstring>(4, folder_ / L"shared")},
    };
    size_t starts = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        std::vector<vt::Process> setups(round.folders.size());
        for (size_t i = 0; i < setups.size(); i++)
            ASSERT_TRUE(setups[i].Start(SetupCommand(L"/SILENT /INSTDIR=" + round.folders[i])));
        for (vt::Process& setup : setups)
            EXPECT_EQ(vt::ExitOf(kExitInstalled), setup.Wait(180000));
        starts += setups.size();
        ASSERT_TRUE(WaitForStarts(starts)) << "each run starts the product once";

        EXPECT_EQ(1u, vt::ProductProcesses().size()) << "products left running";
        const std::string last = Starts().back();
        std::wstring folder;
        for (const std::wstring& f : round.folders)
            if (StartLine(f, "") == last)
                folder = f;
        ASSERT_FALSE(folder.empty()) << "the last start is none of the installs: " << last;
        const std::wstring program = folder + L"\\velto.exe";
        std::wstring saved;
        EXPECT_TRUE(vt::ReadProductPath(&saved));
        EXPECT_EQ(folder, saved);
        EXPECT_EQ(program, vt::ReadLinkInfo(vt::StartupLink()).target);
        EXPECT_EQ(program, vt::ReadLinkInfo(vt::DesktopLink()).target);
        EXPECT_EQ(program, vt::ReadLinkInfo(vt::ProgramsFolder() + L"\\VELTO for Win.lnk").target);
        const wchar_t* appPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\velto.exe";
        EXPECT_EQ(program, MachineText(appPaths, nullptr));
        EXPECT_EQ(folder, MachineText(appPaths, L"Path"));
        const wchar_t* uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO for Win";
        EXPECT_EQ(program, MachineText(uninstall, L"DisplayIcon"));
        EXPECT_EQ(L"\"" + folder + L"\\vtremove.exe\"", MachineText(uninstall, L"UninstallString"));
        for (const std::wstring& f : round.folders)
            EXPECT_EQ(0, PendingRenamesIn(f)) << vt::Narrow(f);
        vt::EndProductProcesses(); // before the folders go
    }
}

// --- Folders that do not exist yet, and the uninstall entry ----------------------------------

// Every missing level of the folder is made.  A level that cannot be made
// fails as the folder does, naming the install folder, and leaves no level
// behind: one below a file makes nothing, and a level made above one whose
// name Linux refuses (more than 255 bytes) goes again.
TEST_F(SilentInstall, MakesEveryMissingLevelOrFailsNamingTheFolderAndLeavesNone)
{
    const std::wstring nested = folder_ / L"Apps\\Vendor\\Velto";
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + nested + L"\"")));
    ASSERT_EQ(0u, setup.Wait(vt::kGiveUpMs));
    vt::ExpectInstalled(nested);
    EndStartedProduct(1);

    ASSERT_TRUE(vt::WriteBytes(folder_ / L"file", "a file"));
    struct {
        const char* what;
        std::wstring folder;
    } cases[] = {
        {"below a file", folder_ / L"file\\Vendor\\Velto"},
        {"below a name too long", folder_ / L"New\\" + std::wstring(300, L'n') + L"\\Velto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt::Process failing;
        ASSERT_TRUE(failing.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + c.folder + L"\"")));
        std::vector<std::wstring> messages = vt::AnswerInstallMessages(failing.Id());
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(c.folder, messages[0]) << "silent: the install folder alone";
        EXPECT_EQ(vt::ExitOf(kExitExtractFailed), failing.Wait(vt::kGiveUpMs));
    }
    std::string content;
    EXPECT_TRUE(vt::ReadBytes(folder_ / L"file", &content) && content == "a file");
    EXPECT_FALSE(vt::Exists(folder_ / L"New")) << "a level of the failed install stayed";
    EXPECT_EQ(1u, Starts().size()) << "a failed install started the product";
}

// The version setup.exe carries: the text after "Ver" in its marker.
std::wstring CarriedVersion()
{
    std::string image;
    EXPECT_TRUE(vt::ReadBytes(VELTO_SETUP_EXE_W, &image));
    const std::string marker = "velto setup, unit version: Ver";
    size_t at = image.find(marker);
    if (at == std::string::npos)
        return L"(no marker)";
    at += marker.size();
    return vt::Widen(image.substr(at, image.find('\0', at) - at));
}

// The entry in the list of installed programs, as tools read it (Wine runs
// setup.exe as an administrator: the machine's list): the uninstaller in
// quotation marks for a folder with blanks, the folder, the seven files'
// real size in KiB and the version; Wine's own uninstaller lists it.
TEST_F(SilentInstall, TheUninstallEntryServesTheToolsThatReadIt)
{
    const wchar_t* entry = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO for Win";
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, entry);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry);
    const std::wstring target = folder_ / L"with blanks\\Velto";
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + target + L"\"")));
    ASSERT_EQ(0u, setup.Wait(vt::kGiveUpMs));
    EndStartedProduct(1);

    EXPECT_EQ(L"\"" + target + L"\\vtremove.exe\"", MachineText(entry, L"UninstallString"));
    EXPECT_EQ(target, MachineText(entry, L"InstallLocation"));
    EXPECT_EQ(CarriedVersion(), MachineText(entry, L"DisplayVersion"));
    DWORD size = 0, bytes = sizeof size;
    EXPECT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_LOCAL_MACHINE, entry, L"EstimatedSize", RRF_RT_REG_DWORD, nullptr, &size, &bytes));
    EXPECT_EQ(vt::InstalledKiB(target), size);
    std::vector<std::string> listed = vt::ListedPrograms();
    EXPECT_EQ(1, std::count(listed.begin(), listed.end(), "VELTO for Win|||Velto for Win"))
        << ::testing::PrintToString(listed);
}

// Closing the hidden dialog while the failure is on the screen (a deployment
// tool tidying up windows) must not turn the failure into success.
TEST_F(SilentInstall, AFailureStaysAFailureWhenItsWindowIsClosed)
{
    std::wstring target = folder_ / L"app";
    ASSERT_TRUE(vt::WriteBytes(target, "a file where the folder should be"));
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=" + target)));
    ASSERT_NE(nullptr, vt::WaitForInstallMessage(setup.Id(), vt::kGiveUpMs));
    HWND dialog = vt::FindSetupDialog(setup.Id(), false);
    ASSERT_NE(nullptr, dialog);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    vt::AnswerInstallMessages(setup.Id(), vt::kGiveUpMs);
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), setup.Wait(vt::kGiveUpMs));
}

// The product updates itself: setup.exe copied into its folder and run from
// there with /INTERNAL.
class InternalUpdate : public vt::SetupRun {
protected:
    void SetUp() override
    {
        vt::SetupRun::SetUp();
        ASSERT_TRUE(CopyFileW(VELTO_SETUP_EXE_W, (own_ / L"setup.exe").c_str(), FALSE));
    }
    bool StartInternal(vt::Process& setup)
    {
        return setup.Start(L"\"" + (own_ / L"setup.exe") + L"\" /INTERNAL");
    }
    vt::TestFolder own_{L"e2e-own"};
};

TEST_F(InternalUpdate, InstallsBesideItselfWithoutLinksOrPathAndStartsTheProductAsUpdated)
{
    vt::Process setup;
    ASSERT_TRUE(StartInternal(setup));
    EXPECT_FALSE(EverShowedAWindow(setup));
    EXPECT_EQ(vt::ExitOf(kExitInstalled), setup.Wait(0));
    vt::ExpectInstalled(own_.Path());
    EXPECT_FALSE(vt::Exists(vt::StartupLink()));
    EXPECT_FALSE(vt::Exists(vt::DesktopLink()));
    EXPECT_FALSE(vt::Exists(vt::ProgramsFolder()));
    std::wstring saved;
    EXPECT_FALSE(vt::ReadProductPath(&saved));
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartLine(own_.Path(), "/UPDATED"), Starts()[0]);
    vt::EndProductProcesses(); // before its folder goes
}

// A file of the product that stays locked: the update fails, says nothing,
// and starts the product that is already there with "/UPDATE_ERR".
TEST_F(InternalUpdate, AFailedUpdateShowsNothingAndStartsTheProductWithUpdateErr)
{
    ASSERT_TRUE(CopyFileW(VELTO_SAMPLE_PAYLOAD_W L"\\velto.exe", (own_ / L"velto.exe").c_str(), FALSE));
    vt::FileHolder holder(own_ / L"velto.chm", 0);
    ASSERT_TRUE(holder.Held());
    vt::Process setup;
    ASSERT_TRUE(StartInternal(setup));
    EXPECT_FALSE(EverShowedAWindow(setup));
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), setup.Wait(0)) << "extraction failed";
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartLine(own_.Path(), "/UPDATE_ERR"), Starts()[0]);
    EXPECT_FALSE(vt::Exists(own_ / L"vtremove.exe")) << "nothing after the locked file";
    holder.Release();
    vt::EndProductProcesses(); // before its folder goes
}

// --- The usage message ------------------------------------------------------------------------

TEST(Usage, HelpShowsTheUsageMessageWhateverElseTheLineSays)
{
    const std::wstring usage = L"Velto_installer usage\r\n"
                               L"  /SILENT ... silent install mode\r\n"
                               L"  /INSTDIR=\"path\" ... default path\r\n"
                               L"  /HELP ... show help(this message)";
    vt::TestFolder folder(L"e2e-usage");
    for (std::wstring arguments : {std::wstring(L"/HELP"), L"/HELP /SILENT /INSTDIR=" + folder.Path()}) {
        SCOPED_TRACE(vt::Narrow(L"arguments: " + arguments));
        vt::Process setup;
        ASSERT_TRUE(setup.Start(SetupCommand(arguments)));
        HWND box = vt::WaitForCaption(setup.Id(), L"msg", vt::kGiveUpMs);
        ASSERT_NE(nullptr, box) << "no message box with the caption msg";
        EXPECT_EQ(usage, vt::MessageBoxText(box));
        EXPECT_EQ(STILL_ACTIVE, setup.Wait(0)) << "it waits for the user";
        EXPECT_EQ(nullptr, vt::FindSetupDialog(setup.Id())) << "the dialog ends before it is shown";
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        EXPECT_EQ(0u, setup.Wait(vt::kGiveUpMs));
    }
    EXPECT_FALSE(vt::Exists(folder / L"velto.exe")) << "/HELP installs nothing";
}

} // namespace
