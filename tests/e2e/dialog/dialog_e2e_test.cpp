// The setup dialog as a user meets it: the real setup.exe, driven from here
// through its controls, its buttons and its message boxes.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "installed.h"
#include "instcore.h"
#include "instsys.h"
#include "payload.h"
#include "resource_ids.h"
#include "setuprun.h"
#include "velto_version.h"

namespace {

using vt::SetupRun;

const wchar_t kInstalling[] = L"Installing\u2026";
const wchar_t kComplete[] = L"Installation is complete.\r\n\r\nClick velto icon in tray notification area,\r\n"
                            L"a send window will be opened.";

std::wstring PayloadFile(const std::wstring& folder, size_t index)
{
    return folder + L"\\" + vt::Widen(kPayloadTable[index].name);
}

// The text the system keeps for control id of another process's dialog (a
// button's or a static control's), read without sending it a message.
std::wstring StoredText(HWND dialog, int id)
{
    wchar_t text[512] = L"";
    GetWindowTextW(GetDlgItem(dialog, id), text, 512);
    return text;
}

// Calls post while the setup is held still at a moment when its extraction
// into target has written its first file and has at least three left: what
// post sends arrives at one of the next progress steps, before the last,
// however slow the machine.
bool PostMidExtraction(DWORD pid, const std::wstring& target, const std::function<void()>& post)
{
    return vt::ActWhileFrozen(pid, [&] {
        return vt::Exists(PayloadFile(target, 0) + kNewSuffix)
               && !vt::Exists(PayloadFile(target, kPayloadCount - 3) + kNewSuffix);
    }, post);
}

class SetupDialog : public SetupRun {
protected:
    // Starts the program on folder and waits for its dialog.
    HWND Open(const std::wstring& folder)
    {
        if (!Start(L"/INSTDIR=\"" + folder + L"\""))
            return nullptr;
        return SetupRun::Dialog();
    }
    // The dialog is in mode 3 ("Finished"): the run is over.
    static bool WaitFinished(HWND dialog) { return vt::WaitForItemText(dialog, IDOK, L"Finished", vt::kGiveUpMs); }
    // Presses "Finished" and expects the program to end with 0.
    void Finish(HWND dialog)
    {
        vt::Click(dialog, IDOK);
        EXPECT_EQ(vt::ExitOf(kExitInstalled), setup_.Wait(vt::kGiveUpMs));
    }
};

TEST_F(SetupDialog, AFirstInstallRunsThroughTheModesAndASecondOneStartsTheProductAsInstalled)
{
    std::wstring target = folder_ / L"Velto app";
    HWND dialog = Open(target);
    ASSERT_NE(nullptr, dialog);

    // Mode 0, as the dialog opens.
    RECT r;
    ASSERT_TRUE(GetWindowRect(dialog, &r));
    EXPECT_EQ((GetSystemMetrics(SM_CXFULLSCREEN) - (r.right - r.left)) / 2, r.left);
    EXPECT_EQ((GetSystemMetrics(SM_CYFULLSCREEN) - (r.bottom - r.top)) / 2, r.top);
    wchar_t caption[64] = L"";
    GetWindowTextW(dialog, caption, 64);
    EXPECT_EQ(L"Velto Setup ver" + vt::Widen(VELTO_VERSION), caption);
    EXPECT_EQ(target, vt::ItemText(dialog, IDC_INSTALL_FOLDER));
    EXPECT_TRUE(vt::ItemVisible(dialog, IDC_STARTUP) && vt::ItemChecked(dialog, IDC_STARTUP));
    EXPECT_TRUE(vt::ItemVisible(dialog, IDC_DESKTOP) && vt::ItemChecked(dialog, IDC_DESKTOP));
    EXPECT_FALSE(vt::ItemVisible(dialog, IDC_NO_FW_CONFIRM));
    EXPECT_FALSE(vt::ItemVisible(dialog, IDC_STATUS));
    EXPECT_FALSE(vt::ItemVisible(dialog, IDC_ELEVATE)) << "Wine's processes are administrators";
    EXPECT_FALSE(vt::ItemVisible(dialog, IDC_EXTRACT_ONLY));
    EXPECT_EQ(0, vt::ProgressPosition(dialog, IDC_PROGRESS));
    EXPECT_FALSE(vt::ItemEnabled(dialog, IDC_PROGRESS));
    EXPECT_EQ(L"Start", vt::ItemText(dialog, IDOK));

    // Mode 1 while the files are written.
    vt::Click(dialog, IDOK);
    // Read with the setup held still between two files, so that the run
    // cannot pass mode 1 while it is looked at; the texts of buttons and
    // static controls are the system's, readable without an answer.
    ASSERT_TRUE(vt::ActWhileFrozen(Pid(), [&] { return vt::Exists(PayloadFile(target, 0) + kNewSuffix); }, [&] {
        EXPECT_EQ(L"Cancel", StoredText(dialog, IDOK));
        EXPECT_EQ(kInstalling, StoredText(dialog, IDC_STATUS));
        EXPECT_TRUE(vt::ItemVisible(dialog, IDC_STATUS));
        EXPECT_FALSE(vt::ItemVisible(dialog, IDC_STARTUP));
        EXPECT_FALSE(vt::ItemVisible(dialog, IDC_DESKTOP));
        EXPECT_TRUE(vt::ItemEnabled(dialog, IDC_PROGRESS));
    }));

    // Mode 3; the status follows once the product has been started.
    ASSERT_TRUE(WaitFinished(dialog));
    EXPECT_TRUE(vt::WaitForItemText(dialog, IDC_STATUS, kComplete, vt::kGiveUpMs))
        << vt::Narrow(vt::ItemText(dialog, IDC_STATUS));
    EXPECT_EQ(9, vt::ProgressPosition(dialog, IDC_PROGRESS)) << "nine steps";
    vt::ExpectInstalled(target);
    EXPECT_TRUE(vt::Exists(vt::StartupLink()));
    EXPECT_TRUE(vt::Exists(vt::DesktopLink()));
    EXPECT_TRUE(vt::Exists(vt::ProgramsFolder() + L"\\VELTO for Win.lnk"));
    std::wstring saved;
    EXPECT_TRUE(vt::ReadProductPath(&saved));
    EXPECT_EQ(target, saved);
    DWORD fwCheckMode = 99;
    EXPECT_TRUE(vt::ReadProductFwCheckMode(&fwCheckMode));
    EXPECT_EQ(0u, fwCheckMode) << "the survey ran to its end";
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartLine(target, "/FIRST_RUN"), Starts()[0]);
    EXPECT_EQ(STILL_ACTIVE, setup_.Wait(0)) << "it waits for the user";
    Finish(dialog);

    // Again, without a folder on the command line: the saved one is taken.
    EndStartedProduct(1);
    ASSERT_TRUE(Start(L""));
    dialog = SetupRun::Dialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(target, vt::ItemText(dialog, IDC_INSTALL_FOLDER));
    vt::Click(dialog, IDOK);
    ASSERT_TRUE(WaitFinished(dialog));
    ASSERT_TRUE(WaitForStarts(2));
    EXPECT_EQ(StartLine(target, "/INSTALLED"), Starts()[1]);
    Finish(dialog);
}

// Cleared boxes remove the links an earlier install made.
TEST_F(SetupDialog, ClearedShortcutBoxesLeaveNoLinks)
{
    ASSERT_TRUE(vt::WriteBytes(vt::StartupLink(), "old"));
    ASSERT_TRUE(vt::WriteBytes(vt::DesktopLink(), "old"));
    HWND dialog = Open(folder_ / L"app");
    ASSERT_NE(nullptr, dialog);
    vt::Click(dialog, IDC_STARTUP);
    vt::Click(dialog, IDC_DESKTOP);
    ASSERT_TRUE(vt::WaitUntil([&] {
        return !vt::ItemChecked(dialog, IDC_STARTUP) && !vt::ItemChecked(dialog, IDC_DESKTOP);
    }, vt::kGiveUpMs));
    vt::Click(dialog, IDOK);
    ASSERT_TRUE(WaitFinished(dialog));
    EXPECT_FALSE(vt::Exists(vt::StartupLink()));
    EXPECT_FALSE(vt::Exists(vt::DesktopLink()));
    EXPECT_TRUE(vt::Exists(vt::ProgramsFolder() + L"\\VELTO for Win.lnk")) << "the menu links stay";
    Finish(dialog);
}

// A run that ended inside the firewall survey left "FwCheckMode" 1: the next
// start offers to skip the survey, and a run that skips it leaves the 1.
TEST_F(SetupDialog, FwCheckModeOneShowsDontConfirmFirewallChecked)
{
    ASSERT_TRUE(vt::SetProductFwCheckMode(1));
    HWND dialog = Open(folder_ / L"app");
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(vt::ItemVisible(dialog, IDC_NO_FW_CONFIRM));
    EXPECT_TRUE(vt::ItemChecked(dialog, IDC_NO_FW_CONFIRM));
    vt::Click(dialog, IDOK);
    ASSERT_TRUE(vt::WaitForItemText(dialog, IDOK, L"Cancel", vt::kGiveUpMs));
    EXPECT_FALSE(vt::ItemVisible(dialog, IDC_NO_FW_CONFIRM));
    ASSERT_TRUE(WaitFinished(dialog));
    DWORD fwCheckMode = 0;
    EXPECT_TRUE(vt::ReadProductFwCheckMode(&fwCheckMode));
    EXPECT_EQ(1u, fwCheckMode);
    Finish(dialog);
}

TEST_F(SetupDialog, CancelDuringExtractionTakesTheFilesSoFarAwayAndOffersRetry)
{
    std::wstring target = folder_ / L"app";
    HWND dialog = Open(target);
    ASSERT_NE(nullptr, dialog);
    vt::Click(dialog, IDOK);
    // Once the first file is written (under its temporary name), so that the
    // cancel has something to take away.
    ASSERT_TRUE(vt::WaitUntil([&] { return vt::Exists(PayloadFile(target, 0) + kNewSuffix); }, vt::kGiveUpMs));
    ASSERT_EQ(L"Cancel", vt::ItemText(dialog, IDOK));
    ASSERT_TRUE(PostMidExtraction(Pid(), target, [&] { vt::Click(dialog, IDOK); }));

    HWND box = vt::WaitForInstallMessage(Pid(), vt::kGiveUpMs);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(L"Canceled by User", vt::MessageBoxText(box));
    EXPECT_EQ(GetAncestor(dialog, GA_ROOT), GetWindow(box, GW_OWNER)) << "owned by the dialog";
    ASSERT_TRUE(vt::AnswerMessageBox(box, IDOK));

    ASSERT_TRUE(vt::WaitForItemText(dialog, IDOK, L"Retry", vt::kGiveUpMs));
    EXPECT_TRUE(vt::ItemVisible(dialog, IDC_STARTUP));
    EXPECT_TRUE(vt::ItemVisible(dialog, IDC_DESKTOP));
    EXPECT_FALSE(vt::ItemVisible(dialog, IDC_STATUS));
    EXPECT_EQ(0, vt::ProgressPosition(dialog, IDC_PROGRESS));
    EXPECT_FALSE(vt::Exists(PayloadFile(target, 0) + kNewSuffix)) << "files written so far go";
    EXPECT_FALSE(vt::Exists(PayloadFile(target, 0)));
    EXPECT_FALSE(vt::Exists(PayloadFile(target, kPayloadCount - 1)));
    std::wstring saved;
    EXPECT_FALSE(vt::ReadProductPath(&saved));
    EXPECT_FALSE(vt::Exists(vt::StartupLink()));
    EXPECT_TRUE(Starts().empty()) << "nothing started";

    // "Retry" runs the whole install again.
    vt::Click(dialog, IDOK);
    ASSERT_TRUE(WaitFinished(dialog));
    vt::ExpectInstalled(target);
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartLine(target, "/FIRST_RUN"), Starts()[0]);
    Finish(dialog);
}

// --- Another install running ---------------------------------------------------------------

// While another install of the session runs (here: this test holds its
// lock), Start shows that the dialog waits, in mode 1 with the folder box
// and "Modify" disabled, writes nothing and keeps answering; once the other
// ends, the install runs to its end.
TEST_F(SetupDialog, StartWaitsForAnotherInstallAndSaysSo)
{
    HANDLE lock = CreateMutexW(nullptr, FALSE, kInstallLockName);
    ASSERT_NE(nullptr, lock);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lock, 0));
    std::wstring target = folder_ / L"app";
    HWND dialog = Open(target);
    ASSERT_NE(nullptr, dialog);

    vt::Click(dialog, IDOK);
    EXPECT_TRUE(vt::WaitForItemText(dialog, IDC_STATUS, L"Waiting\u2026", vt::kGiveUpMs));
    EXPECT_TRUE(vt::ItemVisible(dialog, IDC_STATUS));
    EXPECT_EQ(L"Cancel", vt::ItemText(dialog, IDOK));
    EXPECT_FALSE(vt::ItemEnabled(dialog, IDC_INSTALL_FOLDER));
    EXPECT_FALSE(vt::ItemEnabled(dialog, IDC_MODIFY));
    EXPECT_FALSE(vt::ItemVisible(dialog, IDC_STARTUP));
    EXPECT_FALSE(vt::Exists(target));
    EXPECT_TRUE(Starts().empty());

    ASSERT_TRUE(ReleaseMutex(lock));
    CloseHandle(lock);
    ASSERT_TRUE(WaitFinished(dialog));
    vt::ExpectInstalled(target);
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartLine(target, "/FIRST_RUN"), Starts()[0]);
    Finish(dialog);
}

// --- A running product --------------------------------------------------------------------

class RunningProduct : public SetupDialog {
protected:
    // The sample product, started from the build's payload folder with the
    // test's log, and waited for until its window is there.
    bool StartProduct(const std::wstring& options)
    {
        if (!product_.Start(L"\"" VELTO_SAMPLE_PAYLOAD_W L"\\velto.exe\" " + options))
            return false;
        DWORD pid = product_.Id();
        return vt::WaitUntil([&] {
            for (DWORD p : vt::ProductProcesses())
                if (p == pid)
                    return true;
            return false;
        }, vt::kGiveUpMs);
    }
    vt::Process product_;
};

TEST_F(RunningProduct, CancelToTheQuestionChangesNothingAndOkClosesIt)
{
    ASSERT_TRUE(StartProduct(L"/RUNNING"));
    std::wstring target = folder_ / L"app";
    HWND dialog = Open(target);
    ASSERT_NE(nullptr, dialog);

    vt::Click(dialog, IDOK);
    HWND box = vt::WaitForInstallMessage(Pid(), vt::kGiveUpMs);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(L"Do you permit to close VELTO?", vt::MessageBoxText(box));
    ASSERT_TRUE(vt::AnswerMessageBox(box, IDCANCEL));
    // The dialog answers again only once the sequence has returned.
    EXPECT_EQ(L"Start", vt::ItemText(dialog, IDOK));
    EXPECT_TRUE(vt::ItemVisible(dialog, IDC_STARTUP));
    EXPECT_EQ(STILL_ACTIVE, product_.Wait(0));
    EXPECT_FALSE(vt::Exists(target));
    std::wstring saved;
    EXPECT_FALSE(vt::ReadProductPath(&saved));

    vt::Click(dialog, IDOK);
    box = vt::WaitForInstallMessage(Pid(), vt::kGiveUpMs);
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(vt::AnswerMessageBox(box, IDOK));
    EXPECT_EQ(0u, product_.Wait(vt::kGiveUpMs)) << "closed with WM_CLOSE";
    ASSERT_TRUE(WaitFinished(dialog));
    vt::ExpectInstalled(target);
    ASSERT_TRUE(WaitForStarts(2));
    EXPECT_EQ(StartLine(target, "/FIRST_RUN"), Starts()[1]);
    Finish(dialog);
}

TEST_F(RunningProduct, AProductThatWillNotCloseStopsTheInstall)
{
    ASSERT_TRUE(StartProduct(L"/IGNORE_CLOSE"));
    std::wstring target = folder_ / L"app";
    HWND dialog = Open(target);
    ASSERT_NE(nullptr, dialog);

    vt::Click(dialog, IDOK);
    HWND box = vt::WaitForInstallMessage(Pid(), vt::kGiveUpMs);
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(vt::AnswerMessageBox(box, IDOK));
    // The close attempt waits up to 10 s for the product.
    box = vt::WaitForInstallMessage(Pid(), vt::kGiveUpMs);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(L"Can't terminate Velto. Please terminate by manual.", vt::MessageBoxText(box));
    ASSERT_TRUE(vt::AnswerMessageBox(box, IDOK));
    EXPECT_EQ(L"Start", vt::ItemText(dialog, IDOK));
    EXPECT_EQ(STILL_ACTIVE, product_.Wait(0));
    EXPECT_FALSE(vt::Exists(target));
    EXPECT_EQ(1u, Starts().size()) << "only the product the test started";
}

// --- Extract only -------------------------------------------------------------------------

// The shell's window of a folder: a visible top-level window of another
// process whose caption names the folder.
HWND FindFolderWindow(const std::wstring& name, DWORD exclude)
{
    for (HWND window : vt::TopLevelWindows()) {
        DWORD pid = vt::ProcessOfWindow(window);
        wchar_t caption[512] = L"";
        GetWindowTextW(window, caption, 512);
        if (pid != exclude && pid != GetCurrentProcessId() && IsWindowVisible(window)
            && std::wstring(caption).find(name) != std::wstring::npos)
            return window;
    }
    return nullptr;
}

TEST_F(SetupDialog, ExtractOnlyWritesTheFilesOpensTheFolderAndRegistersNothing)
{
    std::wstring name = L"extract-" + std::to_wstring(GetCurrentProcessId());
    std::wstring target = folder_ / name;
    HWND dialog = Open(target);
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(vt::ItemVisible(dialog, IDC_EXTRACT_ONLY)) << "the button is hidden";
    vt::Command(dialog, IDC_EXTRACT_ONLY);
    ASSERT_TRUE(WaitFinished(dialog));
    vt::ExpectInstalled(target);

    HWND found = nullptr;
    vt::WaitUntil([&] { return (found = FindFolderWindow(name, Pid())) != nullptr; }, vt::kGiveUpMs);
    EXPECT_NE(nullptr, found) << "no window shows the folder";
    if (found) {
        // Closed again, and its process gone unless it is the desktop's own.
        DWORD shell = 0, desktop = 0;
        GetWindowThreadProcessId(found, &shell);
        GetWindowThreadProcessId(GetDesktopWindow(), &desktop);
        HANDLE process = shell != desktop ? OpenProcess(SYNCHRONIZE, FALSE, shell) : nullptr;
        PostMessageW(found, WM_CLOSE, 0, 0);
        EXPECT_TRUE(vt::WaitUntil([&] { return !IsWindow(found); }, vt::kGiveUpMs));
        if (process) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, vt::kGiveUpMs))
                << "the folder window's process stays";
            CloseHandle(process);
        }
    }

    std::wstring saved;
    EXPECT_FALSE(vt::ReadProductPath(&saved)) << "nothing registered";
    EXPECT_FALSE(vt::Exists(vt::StartupLink()));
    EXPECT_FALSE(vt::Exists(vt::DesktopLink()));
    EXPECT_FALSE(vt::Exists(vt::ProgramsFolder()));
    EXPECT_EQ(STILL_ACTIVE, setup_.Wait(0));
    Finish(dialog);
    EXPECT_TRUE(Starts().empty()) << "nothing started";
    EXPECT_TRUE(vt::ProductProcesses().empty());
}

// --- Ending the program -------------------------------------------------------------------

// Esc (IDCANCEL) and the close box (WM_CLOSE) in modes 0, 2 and 3.
TEST_F(SetupDialog, EscOrTheCloseBoxEndsTheProgramAtOnceWhenNotInstalling)
{
    struct {
        const char* name;
        int mode;
        UINT message;
    } cases[] = {
        {"Esc in mode 0", 0, WM_COMMAND},      {"close box in mode 0", 0, WM_CLOSE},
        {"Esc in mode 2", 2, WM_COMMAND},      {"close box in mode 2", 2, WM_CLOSE},
        {"Esc in mode 3", 3, WM_COMMAND},      {"close box in mode 3", 3, WM_CLOSE},
    };
    size_t started = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring target = folder_ / (L"app" + std::to_wstring(c.mode) + (c.message == WM_CLOSE ? L"c" : L"e"));
        if (c.mode == 2) { // a file where the folder should be: extraction fails at once
            ASSERT_TRUE(vt::WriteBytes(target, "not a folder"));
        }
        HWND dialog = Open(target);
        ASSERT_NE(nullptr, dialog);
        if (c.mode == 2) {
            vt::Click(dialog, IDOK);
            HWND box = vt::WaitForInstallMessage(Pid(), vt::kGiveUpMs);
            ASSERT_NE(nullptr, box);
            EXPECT_EQ(L"Can't create directory", vt::MessageBoxText(box));
            ASSERT_TRUE(vt::AnswerMessageBox(box, IDOK));
            ASSERT_TRUE(vt::WaitForItemText(dialog, IDOK, L"Retry", vt::kGiveUpMs));
        } else if (c.mode == 3) {
            vt::Click(dialog, IDOK);
            ASSERT_TRUE(WaitFinished(dialog));
            EndStartedProduct(++started);
        }
        if (c.message == WM_CLOSE)
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        else
            vt::Command(dialog, IDCANCEL);
        EXPECT_EQ(vt::ExitOf(kExitInstalled), setup_.Wait(vt::kGiveUpMs));
    }
}

// Esc during the extraction destroys the dialog while the sequence still
// runs: the program must still end by itself, with 0, showing nothing.
TEST_F(SetupDialog, EscDuringExtractionEndsTheProgramInOrder)
{
    for (UINT message : {WM_COMMAND, WM_CLOSE}) {
        SCOPED_TRACE(message == WM_CLOSE ? "close box" : "Esc");
        std::wstring target = folder_ / (message == WM_CLOSE ? L"closed" : L"escaped");
        HWND dialog = Open(target);
        ASSERT_NE(nullptr, dialog);
        vt::Click(dialog, IDOK);
        ASSERT_TRUE(PostMidExtraction(Pid(), target, [&] {
            if (message == WM_CLOSE)
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            else
                vt::Command(dialog, IDCANCEL);
        }));

        bool boxSeen = false;
        DWORD code = STILL_ACTIVE;
        vt::WaitUntil([&] {
            boxSeen = boxSeen || vt::WaitForInstallMessage(Pid(), 50) != nullptr;
            code = setup_.Wait(0);
            return code != STILL_ACTIVE || boxSeen;
        }, vt::kGiveUpMs);
        EXPECT_FALSE(boxSeen) << "a message box without its dialog";
        EXPECT_EQ(0u, code);
        // It stopped before any file was put in place, and took its own away.
        EXPECT_FALSE(vt::Exists(PayloadFile(target, 0)));
        EXPECT_FALSE(vt::Exists(PayloadFile(target, 0) + kNewSuffix));
        std::wstring saved;
        EXPECT_FALSE(vt::ReadProductPath(&saved));
        EXPECT_TRUE(Starts().empty());
        EXPECT_TRUE(vt::ProductProcesses().empty());
    }
}

} // namespace
