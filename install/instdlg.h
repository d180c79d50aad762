// The setup dialog object and the install settings it carries: the folder,
// silent or interactive, the product's own in-place update, the hand-over
// state of an elevated copy, the firewall-check flag and the dialog mode.
// Here: construction, the command line, the default folder and the mode switch.
#pragma once

#include <windows.h>

#include "exitcodes.h"
#include "instcore.h"
#include "handles.h"
#include "instsys.h"
#include "tdlg.h"
#include "product.h"
#include "text.h"
#include "tsubclass.h"


// Dialog modes, switched by SetMode.
enum : int {
    kModeReady = 0,      // choosing: folder and check boxes shown
    kModeInstalling = 1, // the button cancels
    kModeFailed = 2,     // choosing again, the button retries
    kModeFinished = 3,   // the button ends the program
};


class TInstDlg : public TDlg, public IExtractProgress {
public:
    int imm;             // 1 in an elevated copy that starts the install at once
    HWND parentWnd;      // the first copy's dialog, in an elevated copy; else null
    BOOL noPrevInstall;  // the product key holds no non-empty "Path"
    BOOL silent;         // /SILENT, /PASSIVE or /INTERNAL: no questions, no dialog to press
    BOOL passive;        // /PASSIVE: silent, with the dialog shown in mode 1 and its button hidden
    bool quiet;          // /SUPPRESSMSGBOXES in a silent run: no message box at all
    BOOL internal;       // /INTERNAL: the product updates itself in place
    int fwCheckMode;     // "FwCheckMode" of the product key, read at construction
    int mode;            // kModeReady .. kModeFinished; changed only by SetMode
    char installDir[kPathUtf8Size]; // UTF-8, terminated (at most 779 bytes of text)
    TSubClassCtl elevateBtn;  // button IDC_ELEVATE, attached when the dialog opens
    TSubClassCtl progressBar; // IDC_PROGRESS
    TSubClassCtl statusText;  // IDC_STATUS
    IInstallSystem* sys;      // the system the sequence asks; WindowsInstallSystem() unless a test sets another
    int exitCode;             // handed to the application when the window goes
    bool sequenceRunning;     // RunInstall is under way (its waits dispatch messages)
    bool lockHeld;            // this copy holds the session's install lock
    bool keptForElevated;     // held on for the elevated copy this copy started
    bool lockOfFirstCopy;     // an elevated copy whose first copy holds the lock for it
    TKernelHandle installMutex; // the install lock (kInstallLockName); null when it could not be made

    // Template IDD_SETUP, no owner.  Opens (and so creates) the product key
    // and reads "FwCheckMode" (0 when missing, not a REG_DWORD, or when the
    // key cannot be opened).
    TInstDlg();
    // The members go in reverse order (statusText, progressBar, elevateBtn),
    // then the TDlg part.
    ~TInstDlg() override = default;

    // Reads this process's command line (ReadOptions), and suppresses the
    // message boxes (log.h) when quiet; when it is refused, shows the usage
    // message (kUsageText of instapp.h, owned by the dialog, MB_OK) and
    // returns false: the program must end.
    bool ParseOptions();
    // The options in cmd (UTF-8, the program path included; null counts as
    // empty).  Each is a case-sensitive search for its first occurrence
    // anywhere in the text, in this order: /LOG= opens the log it names
    // (OpenLog of log.h; an empty one opens none) and writes the version and
    // cmd to it; /SILENT sets silent; /PASSIVE sets passive and silent;
    // /INTERNAL sets internal and silent; /SUPPRESSMSGBOXES sets quiet when
    // silent is set; /HELP refuses; /INSTDIR= is copied to installDir.  A
    // refusal sets the exit reason (log.h): "usage shown" for /HELP, else
    // "command line refused" with exitCode kExitRefused in a silent run
    // (0 otherwise).  A path option (/LOG=, /INSTDIR=) takes the text after
    // it, up to the closing quotation mark when it starts with one (refused
    // when there is none), else up to the first blank or the end; a value of
    // 779 bytes or more is refused, and a relative one is made absolute
    // against StartFolder() (refused too when that does not fit 779 bytes).
    // A refused /INSTDIR= leaves installDir as it was; a taken one is copied
    // (empty too) and a debug line names it.  False when refused; the flags
    // stay set.
    bool ReadOptions(const char* cmd);
    // For /INTERNAL, the folder of the program the user started,
    // SetupProgramFolder() (whatever /INSTDIR= said); else, when installDir
    // is empty, the folder of the last install ("Path" of the product key,
    // only a REG_SZ or REG_EXPAND_SZ, expanded, a relative one made absolute
    // against StartFolder()) or the local application-data folder joined
    // with "Velto".  noPrevInstall is set when the key opens and holds no
    // usable "Path", whatever installDir held.  Returns true.
    bool ChooseDefaultFolder();
    // Shows and hides the controls of newMode, sets the text of IDOK and, in
    // a choosing mode (ready, failed), the progress bar to 0.  Returns true.
    bool SetMode(int newMode);

    // --- The window (setupdlg.cpp) ---
    // The set-up at WM_INITDIALOG; false when the program is ending (usage
    // message, refused hand-over).
    BOOL OnCreate(CREATESTRUCTW* createStruct) override;
    BOOL OnCommand(WORD notifyCode, WORD id, HWND control) override;
    // WM_INST_HIDE, WM_INST_DONE (only while the elevated copy this dialog
    // started runs: AwaitsElevatedCopy), WM_INST_START; false for any other.
    LRESULT OnAppMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Hands exitCode to the application, whose loop ends with it.
    BOOL OnDestroy() override;
    // Releases a first copy still waiting for this one.
    BOOL OnNcDestroy() override;
    // The check boxes of a fresh start: both shortcuts, no extract-only, and
    // "Don't confirm Firewall" when fwCheckMode is set.
    void CheckDefaultChoices();
    // Attaches the status text and the progress bar; the bar counts 0 to 9
    // in steps of one and starts disabled.
    void PrepareProgress();
    // Between files: false once cancelled (the mode left "installing") or the
    // window is gone; else steps the progress bar and dispatches messages for
    // 200 ms.
    bool StepProgress() override;

    // --- The install sequence (instseq.cpp) ---
    // One install with the dialog's settings.  1 when the install completed
    // or an elevated copy was started, 0 when it stopped early, was declined
    // or failed.  A silent run leaves its exit code in exitCode.  It holds
    // the session's install lock from before the running product is closed
    // until the installed one is started; while another install holds it,
    // it waits (a shown dialog says so, in mode 1, and its button gives the
    // wait up).  The lock stays held for an elevated copy that it started,
    // which does not take it again.  Never entered while it runs: returns 0.
    int RunInstall();
    // The session's install lock, waited for as RunInstall describes; false
    // when the wait was given up (the button, the window gone).
    bool TakeInstallLock();
    void ReleaseInstallLock();
    // RunInstall's steps, with the lock held.
    int RunSequence();

    // Writes or removes the shortcuts as the dialog's settings ask.
    void UpdateShortcuts();
    // Starts the installed product from the folder in IDC_INSTALL_FOLDER with
    // the switch of launch mode `launchMode`; true when it was started.
    bool LaunchProduct(int launchMode);

    // The hand-over between the first copy and an elevated copy (elevate.cpp).
    // In an elevated copy, started with "/runas=<window>,imm=<n>": when the
    // window is the dialog of the first copy that started it (OpenFirstCopy),
    // takes its four check boxes and its whole folder, hides it (WM_INST_HIDE,
    // sent) and, when imm is non-zero, posts WM_INST_START to this dialog;
    // returns true.  Every message to it waits a bounded time.  When the
    // window is 0, gone or not that dialog, does not answer, dies during the
    // reads, holds a longer folder than the settings allow or refuses to
    // hide: ends the application and returns false, having told the window
    // nothing else.  Without the option: true, nothing done.
    bool TakeOverFromParent();
    // After a successful install in an elevated copy: sends installDir to the
    // first copy's folder box, then posts WM_INST_DONE (1, launchMode); when
    // the folder could not be sent, WM_INST_DONE (0, 0).  parentWnd is null
    // afterwards.  Nothing without a parent.
    void HandBackToParent(int launchMode);
    // When the dialog goes: a first copy still waiting gets WM_INST_DONE
    // (0, 0), once; parentWnd is null afterwards.
    void ReleaseParent();
};
