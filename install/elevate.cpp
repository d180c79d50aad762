#include "elevate.h"

#include <shellapi.h>

#include <climits>
#include <cstring>

#include "handles.h"
#include "instdlg.h"
#include "resource_ids.h"
#include "tapp.h"
#include "text.h"

namespace {

constexpr char kRunAsKey[] = "runas=";
constexpr char kImmKey[] = ",imm=";
// Room for an image path longer than a classic path; one that does not fit
// cannot be compared and counts as another program.
constexpr DWORD kImagePathSize = 1024;
// The folder read from the first copy, in UTF-16 units.
constexpr int kPeerFolderSize = 260;

// The elevated copy being watched and the dialog it stands in for.  One at a
// time: a second start replaces the first.
struct ElevatedWatch {
    HWND dialog = nullptr;
    TKernelHandle process;
};
ElevatedWatch Watch;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Hexadecimal digits up to the first other character; 0 when there are none
// or the number does not fit a pointer (a cut number would name another window).
UINT_PTR ReadHex(const char* p)
{
    UINT_PTR value = 0;
    for (int d; (d = HexDigit(*p)) >= 0; ++p) {
        if (value > (static_cast<UINT_PTR>(-1) >> 4))
            return 0;
        value = (value << 4) | static_cast<UINT_PTR>(d);
    }
    return value;
}

// An optional sign and decimal digits; 0 when there are none or they do not fit.
int ReadDecimal(const char* p)
{
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long value = 0;
    bool any = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return 0;
        any = true;
    }
    if (!any)
        return 0;
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}

// Vista's calls, looked up so that older systems still start; without them
// no peer can be confirmed.
using QueryImageFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
using CompareOrdinalFn = int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL);

FARPROC KernelProc(const char* name)
{
    HMODULE kernel = GetModuleHandleA("kernel32");
    return kernel ? GetProcAddress(kernel, name) : nullptr;
}

bool ImagePath(QueryImageFn query, HANDLE process, wchar_t* path)
{
    DWORD size = kImagePathSize;
    return query(process, 0, path, &size) && size > 0 && size < kImagePathSize;
}

void CALLBACK OnWatchTimer(HWND window, UINT, UINT_PTR timerId, DWORD) noexcept
{
    if (window != Watch.dialog || !Watch.process) {
        KillTimer(window, timerId);
        return;
    }
    if (WaitForSingleObject(Watch.process.Get(), 0) == WAIT_TIMEOUT)
        return;
    // A hand-back posted before the copy ended is still queued: it decides.
    MSG msg;
    if (PeekMessageW(&msg, window, WM_INST_DONE, WM_INST_DONE, PM_NOREMOVE))
        return;
    KillTimer(window, timerId);
    Watch.process.Reset();
    Watch.dialog = nullptr;
    // Hidden by the copy that is gone, and nobody else will show it again.
    if (!IsWindowVisible(window)) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
}

void WatchElevatedCopy(HWND dialog, HANDLE process)
{
    if (Watch.dialog && Watch.dialog != dialog)
        KillTimer(Watch.dialog, kElevatedWatchTimerId);
    Watch.process.Reset(process);
    Watch.dialog = dialog;
    if (!SetTimer(dialog, kElevatedWatchTimerId, kElevatedWatchIntervalMs, OnWatchTimer)) {
        Watch.process.Reset();
        Watch.dialog = nullptr;
    }
}

} // namespace

bool StartElevatedCopyOf(const wchar_t* program, HWND ownerWnd, int imm)
{
    wchar_t params[kCmdLineWideSize];
    if (FormatBoundedW(params, kCmdLineWideSize, L"/runas=%p,imm=%d", ownerWnd, imm) <= 0)
        return false;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // What ShellExecuteW does, and the process handle kept for the watch.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = ownerWnd;
    info.lpVerb = L"runas";
    info.lpFile = program;
    info.lpParameters = params;
    info.nShow = SW_SHOW;
    // A refused prompt fails here (1223): the first copy just stays as it is.
    if (!ShellExecuteExW(&info))
        return false;
    if (!info.hProcess)
        return true;
    if (ownerWnd && IsWindow(ownerWnd))
        WatchElevatedCopy(ownerWnd, info.hProcess);
    else
        CloseHandle(info.hProcess);
    return true;
}

bool StartElevatedCopy(HWND ownerWnd, int imm)
{
    wchar_t self[kPathWideSize];
    DWORD n = GetModuleFileNameW(nullptr, self, kPathWideSize);
    // A cut path names another program.
    if (n > 0 && n < static_cast<DWORD>(kPathWideSize))
        StartElevatedCopyOf(self, ownerWnd, imm);
    return true;
}

bool ReadRunAsOption(const char* cmd, HWND* window, int* imm)
{
    const char* runAs = cmd ? strstr(cmd, kRunAsKey) : nullptr;
    if (!runAs)
        return false;
    *window = reinterpret_cast<HWND>(ReadHex(runAs + sizeof(kRunAsKey) - 1));
    const char* immText = strstr(runAs, kImmKey);
    *imm = immText ? ReadDecimal(immText + sizeof(kImmKey) - 1) : 0;
    return true;
}

bool IsWindowOfThisProgram(HWND window)
{
    auto query = reinterpret_cast<QueryImageFn>(reinterpret_cast<void*>(KernelProc("QueryFullProcessImageNameW")));
    auto compare = reinterpret_cast<CompareOrdinalFn>(reinterpret_cast<void*>(KernelProc("CompareStringOrdinal")));
    if (!query || !compare)
        return false;
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(window, &processId) || processId == 0)
        return false;
    TKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return false;
    // With the process held its id cannot be reused: the window must still be its.
    DWORD again = 0;
    if (!GetWindowThreadProcessId(window, &again) || again != processId)
        return false;
    wchar_t own[kImagePathSize];
    wchar_t peer[kImagePathSize];
    if (!ImagePath(query, GetCurrentProcess(), own) || !ImagePath(query, process.Get(), peer))
        return false;
    return compare(own, -1, peer, -1, TRUE) == CSTR_EQUAL;
}

bool TInstDlg::TakeOverFromParent()
{
    HWND named = nullptr;
    int namedImm = 0;
    if (!ReadRunAsOption(GetCommandLineA(), &named, &namedImm))
        return true; // not an elevated copy
    // Running with administrator rights, this copy installs whatever the named
    // window says: it must be a first copy of this very program.  Otherwise
    // end at once, reading nothing from it and telling it nothing.
    if (!named || !IsWindow(named) || !IsWindowOfThisProgram(named)) {
        parentWnd = nullptr;
        EndApplication();
        return false;
    }
    parentWnd = named;
    imm = namedImm;

    static const int kChoices[] = {IDC_EXTRACT_ONLY_CHECK, IDC_STARTUP, IDC_DESKTOP, IDC_NO_FW_CONFIRM};
    for (int id : kChoices)
        CheckItem(id, IsDlgButtonChecked(parentWnd, id));

    wchar_t folder[kPeerFolderSize] = {};
    SendDlgItemMessageW(parentWnd, IDC_INSTALL_FOLDER, WM_GETTEXT, kPeerFolderSize,
                        reinterpret_cast<LPARAM>(folder));
    folder[kPeerFolderSize - 1] = L'\0';
    SetItemTextUtf8(IDC_INSTALL_FOLDER, WideToUtf8Temp(folder));

    SendMessageA(parentWnd, WM_INST_HIDE, 0, 0);
    if (imm)
        PostMessageAnsi(WM_INST_START, 0, 0);
    return true;
}

void TInstDlg::HandBackToParent(int launchMode)
{
    if (!parentWnd)
        return;
    WideTextHolder folder(Utf8ToWide(installDir));
    if (folder.text
        && SendDlgItemMessageW(parentWnd, IDC_INSTALL_FOLDER, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.text))) {
        PostMessageA(parentWnd, WM_INST_DONE, 1, launchMode);
        parentWnd = nullptr;
    }
    if (parentWnd) {
        // The folder did not arrive: starting the product there could start
        // another one.
        PostMessageA(parentWnd, WM_INST_DONE, 0, 0);
        parentWnd = nullptr;
    }
}

void TInstDlg::ReleaseParent()
{
    if (!parentWnd)
        return;
    PostMessageA(parentWnd, WM_INST_DONE, 0, 0);
    parentWnd = nullptr;
}
