#include "instdlg.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstring>
#include <memory>

#include "files.h"
#include "instapp.h"
#include "log.h"
#include "launch.h"
#include "regkey.h"
#include "resource_ids.h"
#include "cmdline.h"
#include "resstr.h"
#include "shortcuts.h"
#include "startup.h"
#include "version.h"

namespace {

constexpr char kDefaultFolderName[] = "Velto";

bool IsChoosingMode(int mode) { return mode == kModeReady || mode == kModeFailed; }

UINT ButtonTextId(int mode)
{
    switch (mode) {
    case kModeInstalling:
        return IDS_CANCEL;
    case kModeFailed:
        return IDS_RETRY;
    case kModeFinished:
        return IDS_FINISHED;
    default:
        return IDS_START;
    }
}

// The path that option names in cmd, into out (kPathUtf8Size bytes): the
// text after it, up to the closing quotation mark when it starts with one,
// else up to the first blank or the end, made absolute against
// StartFolder() (a relative path means one in the folder the user started
// in).  0 when cmd lacks the option, 1 when out holds the path (empty too),
// -1 when it is refused: the quotation is not closed, the value takes 779
// bytes or more, or its absolute form does not fit.
int ReadPathOption(const char* cmd, const char* option, char* out)
{
    const char* value = strstr(cmd, option);
    if (!value)
        return 0;
    value += strlen(option);
    const char* end;
    if (*value == '"') {
        end = strchr(++value, '"');
        if (!end)
            return -1;
    } else {
        end = strchr(value, ' ');
        if (!end)
            end = value + strlen(value);
    }
    size_t length = static_cast<size_t>(end - value);
    if (length >= kPathUtf8Size - 1)
        return -1; // 778 bytes is the longest value taken
    memcpy(out, value, length);
    out[length] = '\0';
    return !length || Utf8AbsolutePath(StartFolder(), out, out) ? 1 : -1;
}

} // namespace

TInstDlg::TInstDlg()
    : TDlg(MAKEINTRESOURCEW(IDD_SETUP)), imm(0), parentWnd(nullptr), noPrevInstall(FALSE),
      silent(FALSE), passive(FALSE), quiet(false), internal(FALSE), fwCheckMode(0), mode(kModeReady), installDir{},
      elevateBtn(this), progressBar(this), statusText(this), sys(&WindowsInstallSystem()), exitCode(kExitInstalled),
      sequenceRunning(false), lockHeld(false), keptForElevated(false), lockOfFirstCopy(false),
      installMutex(CreateMutexW(nullptr, FALSE, kInstallLockName))
{
    TRegKeyStack reg(HKEY_CURRENT_USER);
    if (reg.OpenProductKey(kProductCompany, kProductName)) {
        // Only a number stored as one counts.
        int value = 0;
        DWORD type;
        if (reg.ReadInt("FwCheckMode", &value, &type) && type == REG_DWORD)
            fwCheckMode = value;
    }
    reg.PopAllKeys();
}

bool TInstDlg::ParseOptions()
{
    std::unique_ptr<char[]> cmd(WideToUtf8(GetCommandLineW()));
    bool taken = ReadOptions(cmd.get());
    if (quiet)
        SuppressMessageBoxes();
    if (taken)
        return true;
    MessageBoxAnsi(kUsageText, kUsageCaption, MB_OK);
    return false;
}

bool TInstDlg::ReadOptions(const char* cmd)
{
    if (!cmd)
        cmd = "";
    // The log comes first, so that it records every run, a refused one too.
    char given[kPathUtf8Size];
    int found = ReadPathOption(cmd, kLogOption, given);
    if (found > 0 && given[0]) {
        OpenLog(Utf8ToWideTemp(given));
        Log("Velto Setup %s", ProductVersionText());
        Log("command line: %s", cmd);
    }
    // The flags before any refusal: a silent run that is refused ends with
    // its own code, and one that suppresses the boxes shows no usage either.
    if (strstr(cmd, kSilentOption))
        silent = TRUE;
    if (strstr(cmd, kPassiveOption))
        passive = silent = TRUE;
    if (strstr(cmd, kInternalOption))
        internal = silent = TRUE;
    quiet = silent && strstr(cmd, kQuietOption);
    if (strstr(cmd, kHelpOption)) {
        SetExitReason("usage shown"); // asked for: no refused line
        return false;
    }
    if (found >= 0)
        found = ReadPathOption(cmd, kInstallDirOption, given);
    if (found < 0) {
        exitCode = silent ? kExitRefused : kExitInstalled;
        SetExitReason("command line refused");
        return false;
    }
    if (found) {
        strcpy(installDir, given);
        DebugPrint("exp path=<%s> len=%d\n", installDir, static_cast<int>(strlen(installDir)));
    }
    return true;
}

bool TInstDlg::ChooseDefaultFolder()
{
    if (internal) {
        // The product runs setup.exe from its own folder to update itself
        // there; a copy moved into %TEMP% is told that folder.
        WideToUtf8Buf(SetupProgramFolder(), installDir, sizeof(installDir));
        Log("folder: %s (%s)", installDir, "program");
        return true;
    }

    char appData[kPathUtf8Size] = "";
    char defaultDir[kPathUtf8Size];
    Utf8SpecialFolder(CSIDL_LOCAL_APPDATA, appData);
    // Without the folder the bare name remains; a folder too long to join
    // leaves no default at all (extraction then refuses the empty folder).
    if (JoinPath(defaultDir, appData, kDefaultFolderName, sizeof(defaultDir)) < 0)
        defaultDir[0] = '\0';

    const char* source = "default";
    TRegKeyStack reg(HKEY_CURRENT_USER);
    if (reg.OpenProductKey(kProductCompany, kProductName)) {
        // Only a text counts, whole: a number or bytes read as text would
        // name another folder, and so would a text cut short (read with room
        // to spare to refuse it).  One saved relative (by an older version)
        // means one in the folder the user started in.
        DWORD type;
        char saved[3 * kPathUtf8Size];
        bool taken = reg.ReadText("Path", saved, sizeof(saved), &type) && (type == REG_SZ || type == REG_EXPAND_SZ);
        if (taken && type == REG_EXPAND_SZ) {
            wchar_t expanded[kPathUtf8Size];
            taken = ExpandEnvironmentStringsW(Utf8ToWideTemp(saved), expanded, kPathUtf8Size) - 1 < kPathUtf8Size - 1u
                    && WideToUtf8Buf(expanded, saved, sizeof(saved)) > 0;
        }
        if (taken && saved[0] && strlen(saved) < sizeof(defaultDir) && Utf8AbsolutePath(StartFolder(), saved, saved)) {
            strcpy(defaultDir, saved);
            source = "saved";
        } else {
            noPrevInstall = TRUE;
        }
    }
    reg.PopAllKeys();

    if (installDir[0])
        source = "option";
    else
        strcpy(installDir, defaultDir);
    Log("folder: %s (%s)", installDir, source);
    return true;
}

bool TInstDlg::SetMode(int newMode)
{
    mode = newMode;
    bool choosing = IsChoosingMode(newMode);
    auto show = [this](int id, bool shown) { ShowWindow(GetItem(id), shown ? SW_SHOW : SW_HIDE); };
    show(IDC_STARTUP, choosing);
    show(IDC_DESKTOP, choosing);
    // Shown to every standard user; only under UAC did the set-up give it its
    // shield and tooltip.
    show(IDC_ELEVATE, choosing && !sys->IsUserAnAdmin());
    show(IDC_STATUS, !choosing);
    if (HWND button = GetItem(IDOK))
        SetWindowTextA(button, ResTextAnsi(ButtonTextId(newMode)));
    if (choosing)
        SendItemMessageAnsi(IDC_PROGRESS, PBM_SETPOS, 0, 0);
    show(IDC_NO_FW_CONFIRM, fwCheckMode != 0 && choosing);
    // The folder has been read for this run, and the product is started
    // from the folder in the box: a change now would start nothing.
    BOOL editable = newMode != kModeInstalling;
    EnableWindow(GetItem(IDC_INSTALL_FOLDER), editable);
    EnableWindow(GetItem(IDC_MODIFY), editable);
    return true;
}

void TInstDlg::UpdateShortcuts()
{
    ShortcutChoice choice = {installDir, silent != FALSE, internal != FALSE,
                             IsItemChecked(IDC_STARTUP) == BST_CHECKED,
                             IsItemChecked(IDC_DESKTOP) == BST_CHECKED};
    UpdateShortcutsFor(choice);
}

bool TInstDlg::LaunchProduct(int launchMode)
{
    // The folder comes from the edit box, not installDir: an elevated copy
    // sends the folder it installed into back there.  Read whole, so that a
    // text too long for a folder is refused, not cut into another folder.
    char folder[kPathUtf8Size];
    return ReadItemTextWhole(handle, IDC_INSTALL_FOLDER, folder, sizeof(folder)) >= 0
           && sys->LaunchProduct(folder, launchMode);
}
