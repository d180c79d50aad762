// The move into %TEMP% for real: the test build of setup.exe acts as a system
// without the safe library search, copies itself into a fresh folder under
// %TEMP%, runs the copy there and waits for it, and removes both afterwards.
// The copy is the test's grandchild; the test is the debugger of the whole
// tree, which shows each process's command line and current folder as it was
// created.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <memory>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cmdline.h"
#include "exitcodes.h"
#include "installed.h"
#include "proctree.h"
#include "resource_ids.h"
#include "testlib.h"

namespace {

const std::wstring kRelocating = VELTO_TEST_BIN_W L"\\setup_relocating.exe";
const std::wstring kRelocatingName = L"setup_relocating.exe";

bool SameText(const std::wstring& a, const std::wstring& b)
{
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

std::wstring WithoutTrailingBackslash(std::wstring path)
{
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

std::wstring ParentOf(const std::wstring& path)
{
    return path.substr(0, path.rfind(L'\\'));
}

std::wstring Environment(const wchar_t* name)
{
    wchar_t value[1024] = {};
    DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? value : L"";
}

std::wstring TempFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return WithoutTrailingBackslash(temp);
}

std::wstring CurrentFolder()
{
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    return folder;
}

// The files and folders scheduled for deletion at the next restart, in order.
std::vector<std::wstring> PendingDeletions()
{
    std::vector<std::wstring> found;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return found;
    DWORD bytes = 0;
    std::wstring data;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS) {
        data.assign(bytes / 2 + 2, L'\0');
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &bytes);
    }
    RegCloseKey(key);
    // Pairs of source and target; an empty target deletes the source.
    for (size_t at = 0; at < data.size() && data[at];) {
        std::wstring source = data.c_str() + at;
        at += source.size() + 1;
        std::wstring target = at < data.size() ? data.c_str() + at : L"";
        at += target.size() + 1;
        if (target.empty())
            found.push_back(source.compare(0, 4, L"\\??\\") == 0 ? source.substr(4) : source);
    }
    return found;
}

// The vtinst-* entries in %TEMP%.
std::set<std::wstring> MoveFolders()
{
    std::set<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((TempFolder() + L"\\vtinst-*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do
        found.insert(data.cFileName);
    while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

// "vtinst-" and a 64-bit value in lower-case hex without leading zeros.
bool IsMoveFolderName(const std::wstring& name)
{
    const std::wstring prefix = L"vtinst-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::wstring hex = name.substr(prefix.size());
    if (hex.empty() || hex.size() > 16 || (hex.size() > 1 && hex[0] == L'0'))
        return false;
    for (wchar_t c : hex)
        if (!iswdigit(c) && (c < L'a' || c > L'f'))
            return false;
    return true;
}

// Of the four libraries loaded where the search cannot be restricted, Wine
// has urlmon only (and shows its own libraries at their Linux paths, so the
// system folder is checked in-process).  Nothing else of setup.exe loads it.
bool LoadedUrlmon(const vt::TreeProcess& process)
{
    for (const std::wstring& dll : process.dlls)
        if (dll.size() >= 11 && SameText(dll.substr(dll.size() - 11), L"\\urlmon.dll"))
            return true;
    return false;
}

// The product log of this test, and no product values before and after.
class Relocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        vt::ClearProductValues();
        ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", log_.c_str()));
        before_ = MoveFolders();
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", nullptr);
        vt::ClearProductValues();
    }
    // The product's starts, one command line a line.
    int ProductStarts() const
    {
        std::string text;
        if (!vt::ReadBytes(log_, &text))
            return 0;
        int lines = 0;
        for (char c : text)
            lines += c == '\n';
        return lines;
    }
    // The one copy of the relocating program in the tree, checked to be the
    // starting process's child in a fresh folder directly in %TEMP%, started
    // there with the arguments and the marker, and gone with its folder.
    // The copy is handed the folder of the program started and the folder it
    // was started in (by default the test's own).
    const vt::TreeProcess* ExpectMovedCopy(const vt::ProcessTree& tree, const std::wstring& arguments,
                                           const std::wstring& program = kRelocating,
                                           const std::wstring& startFolder = CurrentFolder())
    {
        EXPECT_TRUE(tree.started);
        EXPECT_FALSE(tree.timedOut);
        auto setups = tree.Named(kRelocatingName);
        EXPECT_EQ(2u, setups.size()) << "the starting program and one copy";
        if (setups.size() != 2)
            return nullptr;
        const vt::TreeProcess* root = setups[0];
        const vt::TreeProcess* copy = setups[1];
        EXPECT_EQ(root, tree.Root());
        EXPECT_EQ(root->pid, copy->parentPid);
        EXPECT_TRUE(SameText(program, root->image)) << vt::Narrow(root->image);

        const std::wstring folder = ParentOf(copy->image);
        EXPECT_TRUE(SameText(TempFolder(), ParentOf(folder))) << vt::Narrow(copy->image);
        const std::wstring name = folder.substr(folder.rfind(L'\\') + 1);
        EXPECT_TRUE(IsMoveFolderName(name)) << vt::Narrow(name);
        EXPECT_EQ(0u, before_.count(name)) << "a folder that was there before";
        EXPECT_TRUE(SameText(folder, WithoutTrailingBackslash(copy->currentFolder)))
            << vt::Narrow(copy->currentFolder);

        // The copy's path in quotation marks, one blank, the arguments as
        // written, the marker with the two folders.
        const std::wstring& line = copy->commandLine;
        size_t close = line.find(L'"', 1);
        EXPECT_TRUE(line.size() > 2 && line[0] == L'"' && close != std::wstring::npos) << vt::Narrow(line);
        if (close != std::wstring::npos) {
            EXPECT_TRUE(SameText(copy->image, line.substr(1, close - 1))) << vt::Narrow(line);
            EXPECT_EQ((arguments.empty() ? L"" : L" " + arguments) + kHandOverW.text + ParentOf(program)
                          + kHandOverSeparator + startFolder,
                      line.substr(close + 1))
                << vt::Narrow(line);
        }

        // The starting process waits for the copy and hands on its exit code.
        EXPECT_TRUE(copy->exited && root->exited);
        EXPECT_LT(copy->exitedAt, root->exitedAt);
        EXPECT_EQ(copy->exitCode, root->exitCode);
        EXPECT_FALSE(vt::Exists(copy->image)) << "the copy was left behind";
        EXPECT_FALSE(vt::Exists(folder)) << "its folder was left behind";
        EXPECT_EQ(before_, MoveFolders());
        // Scheduled for deletion at restart before it ran, the file first.
        std::vector<std::wstring> pending = PendingDeletions();
        auto copyAt = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return SameText(p, copy->image); });
        auto folderAt = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return SameText(p, folder); });
        EXPECT_TRUE(copyAt != pending.end() && folderAt != pending.end() && copyAt < folderAt)
            << "the copy and its folder are not scheduled for deletion at restart, the copy first";
        return copy;
    }

    vt::TestFolder base_{L"startup-relocate"};
    const std::wstring log_ = base_ / L"velto-starts.log";
    std::set<std::wstring> before_;
};

// The interactive start shows the copy's dialog; the test closes it.
TEST_F(Relocation, AStartWithoutArgumentsRunsACopyFromAFreshTempFolder)
{
    DWORD copyPid = 0;
    bool closed = false;
    bool rootWaited = true;
    bool copyFileSeen = false;
    vt::ProcessTree tree = vt::RunProcessTree(L"\"" + kRelocating + L"\"", [&](const vt::ProcessTree& t) {
        if (t.processes.size() < 2 || t.processes[1].exited)
            return;
        const vt::TreeProcess& copy = t.processes[1];
        copyPid = copy.pid;
        rootWaited = rootWaited && !t.processes[0].exited;
        copyFileSeen = copyFileSeen || vt::Exists(copy.image);
        // The setup dialog, known by its folder box in any UI language.
        HWND dialog = vt::FindWindowOfProcess(copy.pid);
        if (!closed && dialog && GetDlgItem(dialog, IDC_INSTALL_FOLDER)) {
            PostMessageW(dialog, WM_CLOSE, 0, 0);
            closed = true;
        }
    });
    const vt::TreeProcess* copy = ExpectMovedCopy(tree, L"");
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(copyPid, copy->pid);
    EXPECT_TRUE(closed) << "the copy showed no setup dialog";
    EXPECT_TRUE(rootWaited) << "the starting process ended while the copy ran";
    EXPECT_TRUE(copyFileSeen);
    EXPECT_EQ(vt::ExitOf(kExitInstalled), copy->exitCode);
    EXPECT_TRUE(LoadedUrlmon(*tree.Root())) << "no preload before the move";
}

// The arguments reach the copy as written: the quotation marks hold the
// folder with blanks together, so the copy installs into exactly that folder.
TEST_F(Relocation, TheCopyInstallsIntoAQuotedFolderWithBlanks)
{
    const std::wstring folder = base_ / L"My Velto  x";
    const std::wstring arguments = L"/SILENT /INSTDIR=\"" + folder + L"\"";
    vt::ProcessTree tree = vt::RunProcessTree(L"\"" + kRelocating + L"\" " + arguments);
    const vt::TreeProcess* copy = ExpectMovedCopy(tree, arguments);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(vt::ExitOf(kExitInstalled), copy->exitCode);
    vt::ExpectInstalled(folder);
    EXPECT_FALSE(vt::Exists(base_ / L"My")) << "installed into the folder cut at the blank";
    auto products = tree.Named(L"velto.exe");
    ASSERT_EQ(1u, products.size());
    EXPECT_TRUE(SameText(folder + L"\\velto.exe", products[0]->image));
    EXPECT_EQ(1, ProductStarts());
}

// A silent run whose folder cannot be made ends with 1 in the copy, after
// its message; the starting process ends with the same code.
TEST_F(Relocation, TheCopysExitCodeComesBack)
{
    const std::wstring file = base_ / L"a file";
    ASSERT_TRUE(vt::WriteBytes(file, "not a folder"));
    const std::wstring target = file + L"\\velto";
    const std::wstring arguments = L"/SILENT /INSTDIR=\"" + target + L"\"";
    bool answered = false;
    vt::ProcessTree tree = vt::RunProcessTree(L"\"" + kRelocating + L"\" " + arguments, [&](const vt::ProcessTree& t) {
        if (t.processes.size() < 2 || t.processes[1].exited || answered)
            return;
        if (HWND box = vt::FindWindowOfProcess(t.processes[1].pid, L"Install")) {
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            answered = true;
        }
    });
    const vt::TreeProcess* copy = ExpectMovedCopy(tree, arguments);
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(answered) << "the copy showed no failure message";
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), copy->exitCode);
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), tree.Root()->exitCode);
    EXPECT_FALSE(vt::Exists(target));
    EXPECT_EQ(0, ProductStarts());
}

// The copy's setup dialog, known by its folder box in any UI language; null
// while it is not up.
HWND CopysDialog(const vt::ProcessTree& t)
{
    if (t.processes.size() < 2 || t.processes[1].exited)
        return nullptr;
    HWND dialog = vt::FindWindowOfProcess(t.processes[1].pid);
    return dialog && GetDlgItem(dialog, IDC_INSTALL_FOLDER) ? dialog : nullptr;
}

// The copy cannot be deleted while something still runs from it or holds
// it (an elevated copy started by the copy): the starting process tries
// again until it can.  The copy waits in its dialog until the file is held;
// the file is let go once the starting process has said that a pass after
// the copy's end could not remove it.
TEST_F(Relocation, ACopyStillHeldIsRemovedOnALaterPass)
{
    std::unique_ptr<vt::FileHolder> holder;
    bool heldAfterTheCopy = false;
    bool released = false;
    vt::ProcessTree tree = vt::RunProcessTree(L"\"" + kRelocating + L"\"", [&](const vt::ProcessTree& t) {
        if (!holder) {
            if (HWND dialog = CopysDialog(t)) {
                holder = std::make_unique<vt::FileHolder>(t.processes[1].image, FILE_SHARE_READ);
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            }
            return;
        }
        const vt::TreeProcess& root = t.processes[0];
        bool passFailed = std::any_of(root.debugLines.begin(), root.debugLines.end(), [](const std::string& line) {
            return line.find("temporary copy still held after pass 1") != std::string::npos;
        });
        if (t.processes[1].exited && passFailed && !released && !root.exited) {
            heldAfterTheCopy = vt::Exists(t.processes[1].image);
            holder->Release();
            released = true;
        }
    });
    ASSERT_TRUE(holder && holder->Held());
    EXPECT_TRUE(released) << "the starting process named no failed pass";
    EXPECT_TRUE(heldAfterTheCopy) << "the first pass could delete it: the test shows nothing";
    const vt::TreeProcess* copy = ExpectMovedCopy(tree, L"");
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(vt::ExitOf(kExitInstalled), copy->exitCode);
}

// A starting process killed while its copy runs cannot remove the copy: the
// copy and its folder stay until the restart, for which they were scheduled.
TEST_F(Relocation, TheCopyOfAKilledStartIsScheduledForDeletionAtRestart)
{
    bool killed = false;
    vt::ProcessTree tree = vt::RunProcessTree(L"\"" + kRelocating + L"\"", [&](const vt::ProcessTree& t) {
        HWND dialog = CopysDialog(t);
        if (killed || !dialog)
            return;
        HANDLE root = OpenProcess(PROCESS_TERMINATE, FALSE, t.processes[0].pid);
        killed = root && TerminateProcess(root, 9);
        if (root)
            CloseHandle(root);
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(killed);
    EXPECT_FALSE(tree.timedOut);
    ASSERT_EQ(2u, tree.Named(kRelocatingName).size());
    const vt::TreeProcess& copy = *tree.Named(kRelocatingName)[1];
    const std::wstring moveFolder = ParentOf(copy.image);
    EXPECT_TRUE(copy.exited);
    EXPECT_EQ(vt::ExitOf(kExitInstalled), copy.exitCode);
    EXPECT_TRUE(vt::Exists(copy.image)) << "nothing should have been there to remove it";
    std::vector<std::wstring> pending = PendingDeletions();
    auto copyAt = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return SameText(p, copy.image); });
    auto folderAt = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return SameText(p, moveFolder); });
    EXPECT_TRUE(copyAt != pending.end()) << "the copy is not scheduled for deletion";
    EXPECT_TRUE(folderAt != pending.end()) << "its folder is not scheduled for deletion";
    EXPECT_TRUE(copyAt < folderAt) << "the folder would still hold the copy when its turn came";
    DeleteFileW(copy.image.c_str());
    RemoveDirectoryW(moveFolder.c_str());
}

// The product updates itself by running setup.exe /INTERNAL from its own
// folder; the moved copy installs there, not into its own folder in %TEMP%,
// and starts the product from there.  The folder has blanks and characters
// beyond ASCII, and the start is made from yet another folder.
TEST_F(Relocation, TheProductsOwnUpdateGoesIntoTheFolderOfTheProgramStarted)
{
    const std::wstring folder = base_ / L"Velto \u00c5 \u30D9\u30EB\u30C8";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring program = folder + L"\\" + kRelocatingName;
    ASSERT_TRUE(CopyFileW(kRelocating.c_str(), program.c_str(), TRUE));
    vt::TestFolder elsewhere(L"startup-internal-start");
    vt::ProcessTree tree =
        vt::RunProcessTree(L"\"" + program + L"\" /INTERNAL", nullptr, vt::kGiveUpMs, elsewhere.Path());
    const vt::TreeProcess* copy = ExpectMovedCopy(tree, L"/INTERNAL", program, elsewhere.Path());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(vt::ExitOf(kExitInstalled), copy->exitCode);
    vt::ExpectInstalled(folder);
    auto products = tree.Named(L"velto.exe");
    ASSERT_EQ(1u, products.size());
    EXPECT_TRUE(SameText(folder + L"\\velto.exe", products[0]->image)) << vt::Narrow(products[0]->image);
    EXPECT_NE(std::wstring::npos, products[0]->commandLine.find(L"/UPDATED")) << vt::Narrow(products[0]->commandLine);
    std::wstring saved;
    EXPECT_FALSE(vt::ReadProductPath(&saved)) << "an update saves no folder";
}

// A relative folder, given or saved, is one in the folder the user started
// setup.exe in, whether the program moves itself first or not, and the
// absolute form is what is saved.
TEST_F(Relocation, RelativeFoldersAreTakenInTheFolderStartedIn)
{
    struct {
        const char* name;
        std::wstring program;
        std::wstring option; // empty: none, the saved folder below applies
        std::wstring saved;
        std::wstring installed; // under the start folder
    } cases[] = {
        {"given, moved copy", kRelocating, L"/INSTDIR=relV", L"", L"relV"},
        {"given with a parent step, moved copy", kRelocating, L"/INSTDIR=\"sub\\..\\rel V\"", L"", L"rel V"},
        {"saved, moved copy", kRelocating, L"", L"relS", L"relS"},
        {"given, the shipped program", VELTO_SETUP_EXE_W, L"/INSTDIR=relV", L"", L"relV"},
        {"saved, the shipped program", VELTO_SETUP_EXE_W, L"", L"relS", L"relS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vt::ClearProductValues();
        if (!c.saved.empty()) {
            ASSERT_TRUE(vt::SetProductPath(c.saved));
        }
        vt::TestFolder start(L"startup-relative");
        const std::wstring arguments = c.option.empty() ? L"/SILENT" : L"/SILENT " + c.option;
        vt::ProcessTree tree =
            vt::RunProcessTree(L"\"" + c.program + L"\" " + arguments, nullptr, vt::kGiveUpMs, start.Path());
        ASSERT_TRUE(tree.started);
        EXPECT_FALSE(tree.timedOut);
        EXPECT_EQ(vt::ExitOf(kExitInstalled), tree.Root()->exitCode);
        const std::wstring expected = start / c.installed;
        vt::ExpectInstalled(expected);
        std::wstring saved;
        EXPECT_TRUE(vt::ReadProductPath(&saved));
        EXPECT_EQ(expected, saved) << "the folder is saved as it was installed, absolute";
        EXPECT_FALSE(vt::Exists(ParentOf(c.program) + L"\\" + c.installed)) << "installed beside the program";
    }
}

// Before the copy runs, every failure ends the starting process with -1 and
// leaves nothing in the temporary folder: no folder there, or no room in a
// path for the folder's name (never a cut name).
TEST_F(Relocation, FailsWithMinusOneBeforeTheCopyRuns)
{
    std::wstring roomless = base_.Path() + L"\\";
    roomless += std::wstring(MAX_PATH - 7 - roomless.size(), L't'); // with its backslash, 254 units
    ASSERT_TRUE(CreateDirectoryW(roomless.c_str(), nullptr)) << GetLastError();
    struct {
        const char* name;
        std::wstring temp;
    } cases[] = {
        {"missing temporary folder", base_ / L"missing"},
        {"no room for the name", roomless},
    };
    const std::wstring tmp = Environment(L"TMP");
    const std::wstring temp = Environment(L"TEMP");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", c.temp.c_str()));
        ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", c.temp.c_str()));
        vt::ProcessTree tree = vt::RunProcessTree(L"\"" + kRelocating + L"\" /SILENT");
        SetEnvironmentVariableW(L"TMP", tmp.empty() ? nullptr : tmp.c_str());
        SetEnvironmentVariableW(L"TEMP", temp.empty() ? nullptr : temp.c_str());
        ASSERT_TRUE(tree.started);
        EXPECT_FALSE(tree.timedOut);
        EXPECT_EQ(1u, tree.processes.size()) << "a copy ran";
        EXPECT_EQ(vt::ExitOf(kExitRelocationFailed), tree.Root()->exitCode);
        EXPECT_FALSE(vt::Exists(base_ / L"missing"));
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW((roomless + L"\\*").c_str(), &data);
        int entries = 0;
        if (search != INVALID_HANDLE_VALUE) {
            do
                entries++;
            while (FindNextFileW(search, &data));
            FindClose(search);
        }
        EXPECT_EQ(2, entries) << "only . and ..";
    }
}

// A moved copy (/TEMPDIR) and an elevated copy (/runas=, an option of its
// own) run where they are, as does the shipped program, which restricts the
// search instead; the markers are case-sensitive.
TEST_F(Relocation, OnlyAStartWithoutTheMarkersOfTheTestBuildMoves)
{
    struct {
        const char* name;
        std::wstring program;
        std::wstring extra;
        bool moves;
        bool installs; // an elevated copy without its first copy ends at once
    } cases[] = {
        {"moved copy", kRelocating, L" /TEMPDIR", false, true},
        {"marker inside an argument", kRelocating, L" /X/TEMPDIRX", false, true},
        {"elevated copy", kRelocating, L" /runas=0,imm=0", false, false},
        {"the elevated copy's text inside an argument", kRelocating, L" /X\\runas=1", true, true},
        {"lower-case marker", kRelocating, L" /tempdir", true, true},
        {"the shipped program", VELTO_SETUP_EXE_W, L"", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vt::TestFolder base(L"startup-markers");
        const std::wstring folder = base / L"velto";
        const std::wstring arguments = L"/SILENT /INSTDIR=\"" + folder + L"\"" + c.extra;
        const std::wstring programName = c.program.substr(c.program.rfind(L'\\') + 1);
        vt::ProcessTree tree = vt::RunProcessTree(L"\"" + c.program + L"\" " + arguments);
        ASSERT_TRUE(tree.started);
        EXPECT_FALSE(tree.timedOut);
        if (c.moves) {
            ExpectMovedCopy(tree, arguments);
        } else {
            EXPECT_EQ(1u, tree.Named(programName).size()) << "it started another copy of itself";
            EXPECT_EQ(before_, MoveFolders());
        }
        EXPECT_EQ(vt::ExitOf(kExitInstalled), tree.Root()->exitCode);
        EXPECT_EQ(c.program == kRelocating, LoadedUrlmon(*tree.Root()));
        if (c.installs)
            vt::ExpectInstalled(folder);
        else
            EXPECT_FALSE(vt::Exists(folder));
    }
}

// The test build is told apart from the shipped image by a text only it
// carries (and so its switch cannot be in setup.exe).
TEST(RelocatingTestBuild, IsNotTheShippedImage)
{
    const std::string marker = "velto-test-build:relocating";
    std::string shipped;
    std::string test;
    ASSERT_TRUE(vt::ReadBytes(VELTO_SETUP_EXE_W, &shipped));
    ASSERT_TRUE(vt::ReadBytes(kRelocating, &test));
    EXPECT_NE(std::string::npos, test.find(marker)) << "the check could not fail";
    EXPECT_EQ(std::string::npos, shipped.find(marker)) << "setup.exe is the test build";
}

} // namespace
