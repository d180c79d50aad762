// The setup dialog as a window: its set-up, its buttons, the private
// messages between the installer's copies, and the progress step that lets
// the user cancel an extraction.
#include "instdlg.h"

#include <commctrl.h>

#include "browsedir.h"
#include "elevate.h"
#include "log.h"
#include "resource_ids.h"
#include "resstr.h"
#include "tapp.h"
#include "version.h"

namespace {

constexpr int kIconSmall = ICON_SMALL; // 0
constexpr int kIconBig = ICON_BIG;     // 1
constexpr UINT kProgressTop = 9;       // one step per payload file and two more
constexpr DWORD kStepWaitMs = 200;

HICON LoadIconSized(HINSTANCE instance, int id, int size)
{
    return static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

} // namespace

BOOL TInstDlg::OnCreate(CREATESTRUCTW*)
{
    if (!ParseOptions()) {
        EndApplication();
        return FALSE;
    }

    HINSTANCE instance = CurrentApp->instance;
    SendMessageAnsi(WM_SETICON, kIconBig, reinterpret_cast<LPARAM>(LoadIconSized(instance, IDI_SETUP, 32)));
    SendMessageAnsi(WM_SETICON, kIconSmall, reinterpret_cast<LPARAM>(LoadIconSized(instance, IDI_SETUP, 16)));

    // Only a standard user under UAC can gain anything by elevating.
    if (sys->IsVistaOrLater() && !sys->IsUserAnAdmin() && sys->IsUacEnabled()) {
        elevateBtn.Attach(GetItem(IDC_ELEVATE));
        elevateBtn.CreateTooltip(ResTextWide(IDS_ELEVATE_TIP), 0, 0);
        elevateBtn.SendMessageAnsi(BCM_SETSHIELD, 0, 1); // shown by SetMode below
    }

    // A passive run shows its progress and ends by itself, from the first
    // time it is seen: nothing to choose, nothing to press.
    SetMode(passive ? kModeInstalling : kModeReady);
    if (passive)
        ShowWindow(GetItem(IDOK), SW_HIDE);

    char caption[256] = "";
    GetWindowTextAnsi(caption, sizeof(caption));
    char versioned[256 + 16];
    FormatBounded(versioned, sizeof(versioned), "%s ver%s", caption, ProductVersionText());
    SetWindowTextAnsi(versioned);

    ReadWindowRect();
    int screenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    SetClassLongA(handle, GCL_HICON, static_cast<LONG>(reinterpret_cast<LONG_PTR>(
                                         LoadIconA(instance, MAKEINTRESOURCEA(IDI_SETUP_CLASS)))));

    if (silent && !passive) {
        ShowAndUpdate(SW_HIDE);
    } else {
        int width = winRect.right - winRect.left;
        int height = winRect.bottom - winRect.top;
        MoveAndResize((screenWidth - width) / 2, (screenHeight - height) / 2, width, height, TRUE);
        ShowAndUpdate(SW_SHOWDEFAULT);
    }

    ChooseDefaultFolder();
    SetItemTextUtf8(IDC_INSTALL_FOLDER, installDir);

    CheckDefaultChoices();

    if (!TakeOverFromParent()) {
        SetExitReason("hand-over refused");
        return FALSE;
    }

    PrepareProgress();

    if (silent)
        PostMessageAnsi(WM_INST_START, 0, 0);
    return TRUE;
}

void TInstDlg::CheckDefaultChoices()
{
    CheckItem(IDC_STARTUP, BST_CHECKED);
    CheckItem(IDC_DESKTOP, BST_CHECKED);
    CheckItem(IDC_EXTRACT_ONLY_CHECK, BST_UNCHECKED);
    if (fwCheckMode)
        CheckItem(IDC_NO_FW_CONFIRM, BST_CHECKED);
}

void TInstDlg::PrepareProgress()
{
    statusText.Attach(GetItem(IDC_STATUS));
    progressBar.Attach(GetItem(IDC_PROGRESS));
    progressBar.SendMessageAnsi(PBM_SETRANGE, 0, MAKELPARAM(0, kProgressTop));
    progressBar.SendMessageAnsi(PBM_SETSTEP, 1, 0);
    progressBar.EnableInput(FALSE);
}

BOOL TInstDlg::OnCommand(WORD, WORD id, HWND)
{
    switch (id) {
    case IDOK:
        if (passive)
            return TRUE; // Enter, with the button hidden
        switch (mode) {
        case kModeReady:
        case kModeFailed:
            CheckItem(IDC_EXTRACT_ONLY_CHECK, BST_UNCHECKED);
            RunInstall();
            break;
        case kModeInstalling:
            SetMode(kModeReady); // the next progress step cancels
            break;
        case kModeFinished:
            EndApplication();
            break;
        default:
            break;
        }
        return TRUE;
    case IDCANCEL:
        // Esc or the close box.  Before the end of an install, a silent run
        // (a shown passive one, or one whose hidden window is closed) fails
        // as a cancelled extraction does; a failure already set stays.
        if (mode != kModeFinished && exitCode == kExitInstalled) {
            SetExitReason(silent ? "cancelled" : "closed by the user");
            if (silent)
                exitCode = kExitExtractFailed;
        }
        EndDlg(IDCANCEL);
        return TRUE;
    case IDC_MODIFY:
        BrowseInstallDir(this);
        return TRUE;
    case IDC_EXTRACT_ONLY:
        CheckItem(IDC_EXTRACT_ONLY_CHECK, BST_CHECKED);
        RunInstall();
        return TRUE;
    case IDC_ELEVATE:
        UseCom(); // the shell's elevated start
        sys->StartElevatedCopy(handle, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT TInstDlg::OnAppMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INST_HIDE:
        // Only the elevated copy that this dialog started may hide it or end
        // it; from anyone else these would hide it for good or end it.
        if (!AwaitsElevatedCopy(handle))
            return FALSE;
        ShowAndUpdate(SW_HIDE);
        return TRUE;
    case WM_INST_DONE:
        if (!AwaitsElevatedCopy(handle))
            return FALSE;
        if (wParam == kDoneHandedBack)
            LaunchProduct(static_cast<int>(lParam));
        SetExitReason(wParam == kDoneHandedBack ? "handed over" : "elevated copy ended");
        EndApplication();
        return TRUE;
    case WM_INST_ALONE:
        // The elevated copy is gone without installing: this copy, shown
        // again and idle, must not keep other installs waiting.
        if (keptForElevated && !AwaitsElevatedCopy(handle)) {
            keptForElevated = false;
            ReleaseInstallLock();
        }
        return TRUE;
    case WM_INST_START:
        if (sequenceRunning)
            return TRUE; // dispatched by one of the run's own waits: that run goes on
        RunInstall();
        // A window closed during the run has already ended the loop with
        // the run's exit code; EndApplication would end the process with 0.
        if (silent && handle)
            EndApplication();
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL TInstDlg::OnDestroy()
{
    // The next install in the session may run now: the product, if this
    // copy was to start it, has been started.
    ReleaseInstallLock();
    // The application's loop ends with the code posted after this handler.
    CurrentApp->SetExitCode(exitCode);
    return FALSE;
}

BOOL TInstDlg::OnNcDestroy()
{
    ReleaseParent();
    return FALSE;
}

bool TInstDlg::StepProgress()
{
    if (mode != kModeInstalling || !handle)
        return false;
    progressBar.SendMessageAnsi(PBM_STEPIT, 0, 0);
    PumpMessagesFor(kStepWaitMs);
    // Closed while waiting: nothing is left to show the rest of the run.
    return handle != nullptr;
}
