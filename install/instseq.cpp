// The install sequence: close the running product, decide whether this run
// needs administrator rights (for the folder or for the firewall exception)
// and hand over to an elevated copy when it does, extract, then register the
// product and start it.  Every question to the system goes through sys.
#include "instdlg.h"

#include <cstring>

#include "instcore.h"
#include "launch.h"
#include "regkey.h"
#include "registration.h"
#include "resource_ids.h"
#include "resstr.h"

namespace {

constexpr char kCaption[] = "Install";
constexpr char kProgramName[] = "velto.exe";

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

} // namespace

int TInstDlg::RunInstall()
{
    bool extractOnly = IsItemChecked(IDC_EXTRACT_ONLY_CHECK) == BST_CHECKED;

    bool stillRunning = false;
    if (!extractOnly) {
        if (sys->IsProductRunning()) {
            if (!silent && MessageBoxAnsi(ResTextAnsi(IDS_CONFIRM_CLOSE), kCaption, MB_OKCANCEL) == IDCANCEL)
                return 0;
            sys->CloseRunningProduct();
            Sleep(500);
        }
        stillRunning = sys->IsProductRunning();
    }

    // Read with room to spare: a folder text too long for a path is refused
    // here rather than cut into another folder.
    char folder[2 * kPathUtf8Size];
    GetItemTextUtf8(IDC_INSTALL_FOLDER, folder, sizeof(folder));
    char exePath[kPathUtf8Size];
    if (strlen(folder) >= sizeof(installDir)) {
        installDir[0] = '\0';
        exePath[0] = '\0';
    } else {
        strcpy(installDir, folder);
        if (JoinPath(exePath, installDir, kProgramName, sizeof(exePath)) < 0)
            exePath[0] = '\0';
    }

    if (sys->IsVistaOrLater()) {
        bool isProtected = sys->IsProtectedDir(Utf8ToWideTemp(installDir));
        bool needsAdmin = sys->IsUacEnabled() && !sys->IsUserAnAdmin();
        if (isProtected && needsAdmin) {
            if (silent) {
                exitCode = kExitNeedsAdmin;
                return 0;
            }
            if (MessageBoxAnsi(ResTextAnsi(IDS_ELEVATE_FOLDER), kCaption, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
                return 0;
            sys->StartElevatedCopy(handle, 1);
            return 1;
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
            reg.WriteInt("FwCheckMode", 0);
            if (needsAdmin && !other && survey.firewallEnabled == 1 && !silent
                && (survey.blocking > 0 || (!domain && survey.allowing == 0))) {
                if (MessageBoxAnsi(ResTextAnsi(IDS_ELEVATE_FIREWALL), kCaption, MB_OKCANCEL | MB_ICONINFORMATION)
                    == IDOK) {
                    reg.PopAllKeys();
                    sys->StartElevatedCopy(handle, 1);
                    return 1;
                }
                if (MessageBoxAnsi(ResTextAnsi(IDS_FIREWALL_DECLINED), kCaption, MB_OKCANCEL | MB_ICONINFORMATION)
                    != IDOK)
                    return 0;
            }
        }
        reg.PopAllKeys();
    }

    if (stillRunning && !silent) {
        MessageBoxAnsi(ResTextAnsi(IDS_CANNOT_CLOSE), kCaption, MB_OK);
        return 0;
    }

    imm = 0;
    SetMode(kModeInstalling);
    statusText.SetWindowTextUtf8(ResTextUtf8(IDS_INSTALLING));
    progressBar.EnableInput(TRUE);

    if (!ExtractPayload(installDir, silent != FALSE, silent ? nullptr : this)) {
        exitCode = silent ? kExitExtractFailed : 0;
        // Closed during the extraction (Esc, the close box): the program is
        // ending, and there is no window left to own a message.
        if (!handle)
            return 0;
        if (internal)
            LaunchProduct(kLaunchUpdateError);
        else
            MessageBoxUtf8(ExtractFailureText(silent != FALSE), kCaption, MB_OK);
        if (handle) // the window may have gone while the message was open
            SetMode(kModeFailed);
        return 0;
    }

    exitCode = kExitInstalled;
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
    if (admin) {
        WriteAppPathsEntry(exePath, installDir);
        WriteUninstallEntry(installDir);
    }

    int launchMode = silent ? (internal ? kLaunchUpdated : kLaunchPlain)
                            : (noPrevInstall ? kLaunchFirstRun : kLaunchInstalled);
    if (parentWnd)
        HandBackToParent(launchMode);
    else
        LaunchProduct(launchMode);

    statusText.SetWindowTextUtf8(ResTextUtf8(IDS_COMPLETE));
    if (HWND button = GetItem(IDOK))
        SetWindowTextA(button, ResTextAnsi(IDS_FINISHED));
    return 1;
}
