// What the install sequence and the setup dialog ask of the system, and the
// few things they have it do: the one seam through which a test can play a
// system that this machine is not (Windows XP, a standard user, UAC off, a
// domain member, another firewall product).  Files, the registry, shell
// links, windows and messages are not behind it: the sequence uses them
// directly.  The production implementation calls Windows.
#pragma once

#include <windows.h>

#include "firewall.h"

class IInstallSystem {
public:
    // --- Questions ---
    virtual bool IsVistaOrLater() = 0;
    virtual bool IsUserAnAdmin() = 0;
    // UAC is on (Vista or later and "EnableLUA" not 0); see IsUacEnabled.
    virtual bool IsUacEnabled() = 0;
    // path (UTF-16) is one of the folders a standard user cannot write, or
    // lies below one; see IsProtectedDir.
    virtual bool IsProtectedDir(const wchar_t* path) = 0;
    virtual bool IsDomainMember() = 0;
    virtual bool HasOtherFirewall() = 0;
    // Fills *survey for programPath (UTF-16); see SurveyFirewallRules.
    virtual bool SurveyFirewallRules(const wchar_t* programPath, FwRuleSurvey* survey) = 0;
    virtual bool IsProductRunning() = 0;

    // --- Actions ---
    // Asks every product window to close and waits for each (blocking).
    virtual void CloseRunningProduct() = 0;
    // Starts this program again elevated, handing over to ownerWnd's dialog;
    // true when the copy started and ownerWnd now awaits it (false: the
    // prompt was refused or the start failed).
    virtual bool StartElevatedCopy(HWND ownerWnd, int imm) = 0;
    virtual void RegisterFirewallException(const wchar_t* programPath) = 0;
    // Starts folder\velto.exe (folder in UTF-8) in launch mode `mode`; true
    // when the process was created.
    virtual bool LaunchProduct(const char* folder, int mode) = 0;
    // Opens folder (UTF-16) for the user in the shell.
    virtual void OpenFolder(const wchar_t* folder) = 0;

protected:
    ~IInstallSystem() = default;
};

// The running system.  Lives for the whole process.
IInstallSystem& WindowsInstallSystem();

// True on Vista or later unless "EnableLUA" under HKLM, key
// SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System, reads 0 (a missing key or value
// counts as on).  Computed on the first call, kept afterwards.
bool IsUacEnabled();

// True on Vista or later when path (UTF-16, null counts as empty) is the
// Windows, program-files (both, and the 64-bit one that the environment
// variable ProgramW6432 names), or common application-data folder, or lies
// below one: the folder's path, ignoring case and with a slash taken for a
// backslash, followed by the end, a backslash or a slash.  A folder whose
// name merely begins the same way ("C:\Program Files2") is not protected.
bool IsProtectedDir(const wchar_t* path);

// The name of the lock that lets one install sequence run at a time in a
// session (a mutex in the session's namespace).
constexpr wchar_t kInstallLockName[] = L"Local\\Vandrel.Velto.Setup.Install";
