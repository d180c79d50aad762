#include "instsys.h"

#include <shellapi.h>
#include <shlobj.h>

#include "elevate.h"
#include "instcmn.h"
#include "launch.h"
#include "regkey.h"
#include "text.h"

namespace {

class TWindowsInstallSystem final : public IInstallSystem {
public:
    // The leading :: matters: without it the name would find this method itself and recurse
    // without end.
    bool IsVistaOrLater() override { return ::IsVistaOrLater(); }
    bool IsUserAnAdmin() override { return ::IsUserAnAdmin() != FALSE; }
    bool IsUacEnabled() override { return ::IsUacEnabled(); }
    bool IsProtectedDir(const wchar_t* path) override { return ::IsProtectedDir(path); }
    bool IsDomainMember() override { return ::IsDomainMember(); }
    bool HasOtherFirewall() override { return ::HasOtherFirewall(); }
    bool SurveyFirewallRules(const wchar_t* programPath, FwRuleSurvey* survey) override
    {
        return ::SurveyFirewallRules(programPath, survey);
    }
    bool IsProductRunning() override { return ::IsProductRunning(); }
    void CloseRunningProduct() override { ::CloseRunningProduct(); }
    bool StartElevatedCopy(HWND ownerWnd, int imm) override { return ::StartElevatedCopy(ownerWnd, imm); }
    void RegisterFirewallException(const wchar_t* programPath) override { ::RegisterFirewallException(programPath); }
    bool LaunchProduct(const char* folder, int mode) override { return LaunchProductFrom(folder, mode); }
    void OpenFolder(const wchar_t* folder) override
    {
        ShellExecuteW(nullptr, nullptr, folder, nullptr, nullptr, SW_SHOW);
    }
};

bool ReadUacEnabled()
{
    if (!::IsVistaOrLater())
        return false;
    TRegKeyStack reg(HKEY_LOCAL_MACHINE);
    if (!reg.PushSubKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", false))
        return true;
    int enableLua = 1;
    if (!reg.ReadInt("EnableLUA", &enableLua))
        return true;
    return enableLua != 0;
}

} // namespace

IInstallSystem& WindowsInstallSystem()
{
    static TWindowsInstallSystem system;
    return system;
}

bool IsUacEnabled()
{
    // A change to the setting while the process runs is not seen.
    static const bool enabled = ReadUacEnabled();
    return enabled;
}

bool IsProtectedDir(const wchar_t* path)
{
    if (!::IsVistaOrLater())
        return false;
    if (!path)
        path = L"";
    // 0: the 64-bit program-files folder.  On 64-bit Windows this 32-bit
    // process is given the 32-bit one for both program-files folders; the
    // other is only in its environment.
    static const int kFolders[] = {CSIDL_WINDOWS, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_COMMON_APPDATA, 0};
    for (int csidl : kFolders) {
        wchar_t folder[kPathWideSize];
        bool found = csidl ? SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)
                           : GetEnvironmentVariableW(L"ProgramW6432", folder, kPathWideSize) - 1u < kPathWideSize - 1u;
        if (!found || !folder[0])
            continue;
        // Compare exactly the folder's units: the path may be shorter.
        // Windows takes a slash for a backslash anywhere in a path, so
        // "C:/Program Files/x" names the same protected folder.
        wchar_t head[kPathWideSize];
        int n = 0;
        for (; folder[n] && path[n]; ++n)
            head[n] = path[n] == L'/' ? L'\\' : path[n];
        if (folder[n] || CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, head, n, folder, n) != CSTR_EQUAL)
            continue;
        wchar_t next = path[n];
        if (next == L'\0' || next == L'\\' || next == L'/')
            return true;
    }
    return false;
}
