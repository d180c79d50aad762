// The install sequence: close the running product, decide whether this run
// needs administrator rights (for the folder or for the firewall exception)
// and hand over to an elevated copy when it does, extract, then register the
// product and start it.  Every question to the system goes through sys.
#include "instdlg.h"

#include <cstring>

#include "instcmn.h"
#include "files.h"
#include "instcore.h"
#include "launch.h"
#include "log.h"
#include "regkey.h"
#include "registration.h"
#include "resource_ids.h"
#include "resstr.h"
#include "startup.h"
#include "tapp.h"

namespace {

constexpr char kCaption[] = "Install";
constexpr char kProgramName[] = "velto.exe";
// How often a wait for another install looks whether it was given up, in ms.
constexpr DWORD kLockPollMs = 100;
// The pause after the running product was asked to close, for it to let its files go, in ms.
constexpr DWORD kProductClosePauseMs = 500;

// The message for a failed extraction: the bare detail when silent (a log
// line for whoever deployed it), else the string of the failure kind.  A
// failure without a detail (a damaged payload) is named by its string in
// a silent run too: an empty box would tell nobody anything.
const char* ExtractFailureText(bool silent)
{
    if (silent && ExtractError.detail[0])
        return ExtractError.detail;
    switch (ExtractError.kind) {
    case kExtractFolder:
        return ResTextUtf8(IDS_CANNOT_CREATE_DIR);
    case kExtractFile:
        return FormatTemp("%s\r\n%s", ResTextUtf8(IDS_CANNOT_CREATE_FILE), ExtractError.detail);
    case kExtractStream:
        return ResTextUtf8(IDS_BROKEN);
    case kExtractCancelled:
        return ResTextUtf8(IDS_CANCELED);
    default:
        return ExtractError.detail;
    }
}

// One of the sequence's questions or notices (string id, in ANSI), owned by
// the dialog; its answer.
int Ask(TInstDlg* dlg, UINT id, UINT type)
{
    return dlg->MessageBoxAnsi(ResTextAnsi(id), kCaption, type);
}

// The status text becomes string id.
void ShowStatus(TInstDlg* dlg, UINT id)
{
    dlg->statusText.SetWindowTextUtf8(ResTextUtf8(id));
}

} // namespace

int TInstDlg::RunInstall()
{
    // The waits below dispatch messages: a second press of the button, Enter
    // or a start message must not run a second install inside this one.
    if (sequenceRunning)
        return 0;
    sequenceRunning = true;
    if (parentWnd && imm)
        lockOfFirstCopy = true; // started at once by a first copy's sequence, which holds it
    keptForElevated = false;    // a lock kept for an earlier elevated copy is this run's now
    int result = 0;
    // The two copies of one hand-over are one install: an elevated copy's
    // first copy holds the lock while it waits, hidden, for this copy to end.
    if (lockHeld || lockOfFirstCopy || TakeInstallLock())
        result = RunSequence();
    if (!keptForElevated)
        ReleaseInstallLock();
    sequenceRunning = false;
    return result;
}

bool TInstDlg::TakeInstallLock()
{
    HANDLE mutex = installMutex.Get();
    if (!mutex)
        return true; // no lock to be had: run as before
    DWORD got = WaitForSingleObject(mutex, 0);
    if (got == WAIT_TIMEOUT) {
        const int before = mode;
        const bool shown = !silent || passive;
        if (shown) {
            SetMode(kModeInstalling); // its button gives the wait up
            ShowStatus(this, IDS_WAITING);
        }
        do
            got = WaitPumpingMessages(mutex, kLockPollMs, this);
        while (got == WAIT_TIMEOUT && (silent || mode == kModeInstalling));
        if (shown)
            SetMode(before); // harmless when the window has gone
    }
    // An abandoned lock (its holder was killed) is this run's all the same.
    lockHeld = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED_0;
    return lockHeld && handle;
}

void TInstDlg::ReleaseInstallLock()
{
    if (lockHeld)
        ReleaseMutex(installMutex.Get());
    lockHeld = false;
}

int TInstDlg::RunSequence()
{
    // The firewall, the links, the shell's folder window and the elevated
    // start all use COM; the dialog's start left it for now.
    UseCom();
    bool extractOnly = IsItemChecked(IDC_EXTRACT_ONLY_CHECK) == BST_CHECKED;

    // The first copy holds the install lock for the elevated copy it starts.
    auto elevate = [this] {
        // Kept only while the copy runs: a refused prompt gives it back now.
        keptForElevated = sys->StartElevatedCopy(handle, 1);
        return 1;
    };
    bool closed = false;
    bool stillRunning = false;
    if (!extractOnly) {
        if (sys->IsProductRunning()) {
            if (!silent && Ask(this, IDS_CONFIRM_CLOSE, MB_OKCANCEL) == IDCANCEL)
                return 0;
            sys->CloseRunningProduct();
            closed = true;
            Sleep(kProductClosePauseMs);
            // Closed while the wait dispatched messages (Esc, the close box).
            if (!handle)
                return 0;
        }
        stillRunning = sys->IsProductRunning();
        if (closed || stillRunning)
            Log(stillRunning ? "product still running" : "product closed");
    }

    // Read whole: a folder text too long for a path is refused here rather
    // than cut into another folder.
    char folder[sizeof(installDir)];
    char exePath[kPathUtf8Size];
    if (ReadItemTextWhole(handle, IDC_INSTALL_FOLDER, folder, sizeof(folder)) < 0) {
        installDir[0] = '\0';
        exePath[0] = '\0';
    } else {
        strcpy(installDir, folder);
        // A relative folder typed into the box means one in the folder the
        // user started in, as on the command line; the box then shows it
        // whole, and the product is started from there.  One that cannot be
        // made whole is refused, not taken as typed.
        if (folder[0]) {
            if (Utf8AbsolutePath(StartFolder(), folder, installDir))
                SetItemTextUtf8(IDC_INSTALL_FOLDER, installDir);
            else
                installDir[0] = '\0';
        }
        if (JoinPath(exePath, installDir, kProgramName, sizeof(exePath)) < 0)
            exePath[0] = '\0';
    }
    Log("install folder: %s", installDir);

    if (sys->IsVistaOrLater()) {
        bool isProtected = sys->IsProtectedDir(Utf8ToWideTemp(installDir));
        bool uac = sys->IsUacEnabled();
        bool needsAdmin = uac && !sys->IsUserAnAdmin();
        Log("uac %d, standard user %d, protected %d", uac, needsAdmin, isProtected);
        if (isProtected && needsAdmin) {
            if (silent) {
                exitCode = kExitNeedsAdmin;
                SetExitReason("needs administrator rights");
                // An update that closed the product and cannot install
                // starts it again, telling it so.
                if (internal && closed)
                    sys->LaunchProduct(installDir, kLaunchUpdateError);
                return 0;
            }
            if (Ask(this, IDS_ELEVATE_FOLDER, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
                return 0;
            return elevate();
        }

        TRegKeyStack reg(HKEY_CURRENT_USER);
        reg.OpenProductKey(kProductCompany, kProductName);
        // Left at 1 by a run that ends inside the survey: the next start then
        // offers to skip it.
        reg.WriteInt("FwCheckMode", 1);
        if (IsItemChecked(IDC_NO_FW_CONFIRM) != BST_CHECKED) {
            bool domain = sys->IsDomainMember();
            bool other = sys->HasOtherFirewall();
            FwRuleSurvey survey = {};
            sys->SurveyFirewallRules(Utf8ToWideTemp(exePath), &survey);
            Log("firewall %u, blocking %u, allowing %u, domain %d, other %d", survey.firewallEnabled,
                survey.blocking, survey.allowing, domain, other);
            reg.WriteInt("FwCheckMode", 0);
            if (needsAdmin && !other && survey.firewallEnabled == 1 && !silent
                && (survey.blocking > 0 || (!domain && survey.allowing == 0))) {
                if (Ask(this, IDS_ELEVATE_FIREWALL, MB_OKCANCEL | MB_ICONINFORMATION)
                    == IDOK) {
                    reg.PopAllKeys();
                    return elevate();
                }
                if (Ask(this, IDS_FIREWALL_DECLINED, MB_OKCANCEL | MB_ICONINFORMATION)
                    != IDOK)
                    return 0;
            }
        }
        reg.PopAllKeys();
    }

    if (stillRunning && !silent) {
        Ask(this, IDS_CANNOT_CLOSE, MB_OK);
        return 0;
    }

    imm = 0;
    SetMode(kModeInstalling);
    ShowStatus(this, IDS_INSTALLING);
    progressBar.EnableInput(TRUE);

    // A passive run shows its progress, and its window's end cancels.
    if (!ExtractPayload(installDir, silent != FALSE, silent && !passive ? nullptr : this)) {
        exitCode = silent ? kExitExtractFailed : kExitInstalled;
        const char* failure = ExtractFailureText(silent != FALSE);
        if (ExtractError.kind == kExtractCancelled)
            SetExitReason("cancelled");
        else
            SetExitReason("extraction failed", failure);
        // The folder box was read into installDir for this run: the product
        // there is started even when the window has gone meanwhile.
        if (internal)
            sys->LaunchProduct(installDir, kLaunchUpdateError);
        // Closed during the extraction (Esc, the close box): the program is
        // ending, and there is no window left to own a message.
        else if (handle)
            MessageBoxUtf8(failure, kCaption, MB_OK);
        if (handle) // the window may have gone while the message was open
            SetMode(kModeFailed);
        return 0;
    }

    exitCode = kExitInstalled;
    SetExitReason("installed");
    SetMode(kModeFinished);
    if (extractOnly) {
        sys->OpenFolder(Utf8ToWideTemp(installDir));
        return 1;
    }

    bool admin = sys->IsUserAnAdmin();
    if (admin)
        sys->RegisterFirewallException(Utf8ToWideTemp(exePath));
    if (!internal) {
        UpdateShortcuts();
        TRegKeyStack reg(HKEY_CURRENT_USER);
        if (reg.OpenProductKey(kProductCompany, kProductName))
            reg.WriteText("Path", installDir);
        reg.PopAllKeys();
    }
    if (admin)
        WriteAppPathsEntry(exePath, installDir);
    // Without administrator rights the entry goes among the user's own programs.
    WriteUninstallEntry(installDir, !admin);

    int launchMode = silent ? (internal ? kLaunchUpdated : kLaunchPlain)
                            : (noPrevInstall ? kLaunchFirstRun : kLaunchInstalled);
    if (parentWnd)
        HandBackToParent(launchMode);
    else
        LaunchProduct(launchMode);

    ShowStatus(this, IDS_COMPLETE); // the button reads "Finished" since mode 3
    return 1;
}
