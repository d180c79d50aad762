#include "elevate.h"

#include <shellapi.h>
#include <winternl.h>

#include <cerrno>
#include <cwctype>
#include <cstring>
#include <cwchar>

#include "handles.h"
#include "instdlg.h"
#include "log.h"
#include "resource_ids.h"
#include "startup.h"
#include "tapp.h"
#include "text.h"

namespace {

// Room for an image path longer than a classic path; one that does not fit
// cannot be compared and counts as another program.
constexpr DWORD kImagePathSize = 1024;
// The longest wait for the peer's answer to one message.  A first copy idles
// in its message loop and answers at once; one that does not is hung or
// gone, and the take-over is refused rather than frozen.  The system's own
// idea of a hung window is not asked: the first copy may still be inside
// the call that started this copy (the consent prompt, a slow start) for
// longer than that idea allows, and answers as soon as it is back.
constexpr UINT kPeerReplyMs = 10000;

// The elevated copy being watched and the dialog it stands in for.  One at a
// time: a second start replaces the first.  The dialog is set from the start
// on; the process once the start has returned it.
struct ElevatedWatch {
    HWND dialog = nullptr;
    TKernelHandle process;
};
ElevatedWatch Watch;

// Hexadecimal digits up to the first other character; 0 when there are none
// or the number does not fit a pointer (a cut number would name another window).
// wcstoul alone would also skip blanks and take a sign or "0x".
UINT_PTR ReadHex(const wchar_t* p)
{
    if (!iswxdigit(*p) || (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')))
        return 0;
    errno = 0;
    unsigned long value = wcstoul(p, nullptr, 16);
    return errno ? 0 : value;
}

// An optional sign and decimal digits; 0 when there are none or they do not fit.
int ReadDecimal(const wchar_t* p)
{
    if (!iswdigit(p[*p == L'-' || *p == L'+']))
        return 0;
    errno = 0;
    long value = wcstol(p, nullptr, 10);
    return errno ? 0 : static_cast<int>(value);
}

// Vista's calls, looked up so that older systems still start; without them
// no peer can be confirmed.
using QueryImageFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
using CompareOrdinalFn = int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL);
using QueryProcessFn = LONG(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

FARPROC ProcOf(const char* module, const char* name)
{
    HMODULE loaded = GetModuleHandleA(module);
    return loaded ? GetProcAddress(loaded, name) : nullptr;
}

bool ImagePath(QueryImageFn query, HANDLE process, wchar_t* path)
{
    DWORD size = kImagePathSize;
    return query(process, 0, path, &size) && size > 0 && size < kImagePathSize;
}

// The id of the process that started this one; 0 when it cannot be read.
DWORD ParentProcessId()
{
    auto query = reinterpret_cast<QueryProcessFn>(reinterpret_cast<void*>(ProcOf("ntdll", "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION info = {};
    if (!query || query(GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, nullptr) != 0)
        return 0;
    return static_cast<DWORD>(info.InheritedFromUniqueProcessId);
}

// True when process was created no later than this one: the parent's id,
// once the parent has ended, can name a younger process.
bool CreatedBeforeThis(HANDLE process)
{
    ULARGE_INTEGER peer, own;
    FILETIME unused[3];
    return GetProcessTimes(process, reinterpret_cast<FILETIME*>(&peer), &unused[0], &unused[1], &unused[2])
           && GetProcessTimes(GetCurrentProcess(), reinterpret_cast<FILETIME*>(&own), &unused[0], &unused[1],
                              &unused[2])
           && peer.QuadPart <= own.QuadPart;
}

bool IsSameProgram(HANDLE process)
{
    auto query = reinterpret_cast<QueryImageFn>(reinterpret_cast<void*>(ProcOf("kernel32", "QueryFullProcessImageNameW")));
    auto compare = reinterpret_cast<CompareOrdinalFn>(reinterpret_cast<void*>(ProcOf("kernel32", "CompareStringOrdinal")));
    if (!query || !compare)
        return false;
    wchar_t own[kImagePathSize];
    wchar_t peer[kImagePathSize];
    if (!ImagePath(query, GetCurrentProcess(), own) || !ImagePath(query, process, peer))
        return false;
    return compare(own, -1, peer, -1, TRUE) == CSTR_EQUAL;
}

// The setup dialog by its look: neither a child nor owned (GetParent gives
// a child's parent and a pop-up's owner), a dialog ("#32770": six
// characters, found at the start), with the elevation button that only the
// setup dialog has.
bool IsSetupDialog(HWND window)
{
    char className[8] = "";
    return !GetParent(window) && GetClassNameA(window, className, 8) == 6 && strstr(className, "#32770") == className
           && GetDlgItem(window, IDC_ELEVATE);
}

// Sends message to the peer dialog (item id, or the dialog itself for id 0),
// waiting at most kPeerReplyMs; false when the window is missing, the send
// fails or the time is up.
bool SendToPeer(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result)
{
    HWND target = id ? GetDlgItem(dialog, id) : dialog;
    return target && SendMessageTimeoutW(target, message, wParam, lParam, SMTO_NORMAL, kPeerReplyMs, result);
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
    PostMessageW(window, WM_INST_ALONE, 0, 0);
}

// Expects an elevated copy for dialog from now on (null: none), forgetting
// the one watched before.
void ExpectElevatedCopy(HWND dialog)
{
    if (Watch.dialog)
        KillTimer(Watch.dialog, kElevatedWatchTimerId);
    Watch.process.Reset();
    Watch.dialog = dialog;
}

} // namespace

bool StartElevatedCopyOf(const wchar_t* program, HWND ownerWnd, int imm)
{
    // The copy writes to the same log, named after the hand-over option
    // (which is found first, outside quotation marks).  The path is the one
    // on this copy's own command line, made whole against the start folder
    // (which holds no slash): whatever option text it holds, this copy's own
    // line held too.
    const wchar_t* log = LogPath();
    // The copy's command line is the program quoted, a blank and params: one
    // that does not fit is refused, never cut.
    wchar_t params[kCmdLineWideSize];
    bool fits = FormatWholeW(params, kCmdLineWideSize - 3 - lstrlenW(program),
                             log ? kRunAsLogFormatW.text : kRunAsFormatW.text, ownerWnd, imm, log)
                >= 0;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // What ShellExecuteW does, and the process handle kept for the watch.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = ownerWnd;
    info.lpVerb = L"runas";
    info.lpFile = program;
    info.lpParameters = params;
    info.nShow = SW_SHOW;
    // The copy may talk to the dialog before the call returns.
    ExpectElevatedCopy(ownerWnd);
    // A refused prompt fails here (1223): the first copy just stays as it is.
    if (!fits || !ShellExecuteExW(&info)) {
        Watch.dialog = nullptr;
        Log("elevation refused (%lu)", fits ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    Log("elevated copy started");
    TKernelHandle process(info.hProcess);
    // Without a handle or a timer the copy cannot be watched: it stays
    // expected, as its end cannot be seen.
    if (Watch.dialog && process && SetTimer(Watch.dialog, kElevatedWatchTimerId, kElevatedWatchIntervalMs, OnWatchTimer))
        Watch.process.Reset(process.Release());
    return true;
}

bool StartElevatedCopy(HWND ownerWnd, int imm)
{
    wchar_t self[kPathWideSize];
    DWORD n = GetModuleFileNameW(nullptr, self, kPathWideSize);
    // A cut path names another program.
    return n > 0 && n < static_cast<DWORD>(kPathWideSize) && StartElevatedCopyOf(self, ownerWnd, imm);
}

bool AwaitsElevatedCopy(HWND dialog)
{
    return dialog && dialog == Watch.dialog;
}

const wchar_t* FindRunAsOption(const wchar_t* commandLine)
{
    const wchar_t* arguments = commandLine ? CommandLineArguments(commandLine) : nullptr;
    // Past the program name there is a blank or a closing quotation mark
    // before the first argument, so p[-1] is always readable.
    for (const wchar_t* p = arguments; p && (p = wcsstr(p, kRunAsOptionW.text)); ++p) {
        int quotes = 0;
        for (const wchar_t* q = arguments; q < p; ++q)
            quotes += *q == L'"';
        if ((p[-1] == L' ' || p[-1] == L'\t') && quotes % 2 == 0)
            return p;
    }
    return nullptr;
}

bool ReadRunAsOption(const wchar_t* cmd, HWND* window, int* imm)
{
    const wchar_t* runAs = FindRunAsOption(cmd);
    if (!runAs)
        return false;
    *window = reinterpret_cast<HWND>(ReadHex(runAs + wcslen(kRunAsOptionW.text)));
    const wchar_t* immText = wcsstr(runAs, kImmKeyW.text);
    *imm = immText ? ReadDecimal(immText + wcslen(kImmKeyW.text)) : 0;
    return true;
}

bool OpenFirstCopy(HWND window, TKernelHandle* process)
{
    process->Reset();
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(window, &processId) || processId == 0 || processId != ParentProcessId())
        return false;
    // The process now under the parent's id, if it is not younger than this
    // one, is the parent itself: the id was the parent's when this one started.
    TKernelHandle opened(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId));
    if (!opened || !CreatedBeforeThis(opened.Get()) || !IsSameProgram(opened.Get()) || !IsSetupDialog(window))
        return false;
    process->Reset(opened.Release());
    return true;
}

bool ReadPeerFolder(HWND dialog, wchar_t (&folder)[kPeerFolderUnits])
{
    // The text comes back terminated; one that fills the buffer may be cut.
    DWORD_PTR length = 0;
    return SendToPeer(dialog, IDC_INSTALL_FOLDER, WM_GETTEXT, kPeerFolderUnits, reinterpret_cast<LPARAM>(folder),
                      &length)
           && IsWholeUtf8Read(folder, length, kPathUtf8Size);
}

bool TInstDlg::TakeOverFromParent()
{
    HWND named = nullptr;
    int namedImm = 0;
    if (!ReadRunAsOption(GetCommandLineW(), &named, &namedImm))
        return true; // not an elevated copy
    // Running with administrator rights, this copy installs whatever the named
    // window says: it must be the dialog of the first copy that started it,
    // read whole, and hidden at its own word.  Otherwise end at once; nothing
    // is read from any other window, and nothing is told to any.
    // What is read replaces the defaults at once: a refused take-over ends
    // this dialog anyway.
    static const int kChoices[] = {IDC_EXTRACT_ONLY_CHECK, IDC_STARTUP, IDC_DESKTOP, IDC_NO_FW_CONFIRM};
    wchar_t folder[kPeerFolderUnits];
    TKernelHandle peer;
    bool taken = OpenFirstCopy(named, &peer);
    for (int id : kChoices) {
        DWORD_PTR checked = 0;
        taken = taken && SendToPeer(named, id, BM_GETCHECK, 0, 0, &checked);
        CheckItem(id, static_cast<int>(checked));
    }
    taken = taken && ReadPeerFolder(named, folder) && SetItemTextWide(IDC_INSTALL_FOLDER, folder);
    // A first copy that died during the reads has left gaps in them.
    taken = taken && WaitForSingleObject(peer.Get(), 0) == WAIT_TIMEOUT;
    DWORD_PTR hidden = 0;
    if (!taken || !SendToPeer(named, 0, WM_INST_HIDE, 0, 0, &hidden) || hidden != TRUE) {
        Log("take-over refused");
        EndApplication(); // parentWnd stays null: nothing to release
        return false;
    }
    parentWnd = named;
    imm = namedImm;
    if (imm)
        PostMessageAnsi(WM_INST_START, 0, 0);
    return true;
}

void TInstDlg::HandBackToParent(int launchMode)
{
    if (!parentWnd)
        return;
    WideTextHolder folder(Utf8ToWide(installDir));
    DWORD_PTR set = 0;
    // When the folder did not arrive, starting the product there could start
    // another one: the first copy then just ends.
    bool sent = folder.text
                && SendToPeer(parentWnd, IDC_INSTALL_FOLDER, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.text), &set)
                && set;
    PostMessageA(parentWnd, WM_INST_DONE, sent ? kDoneHandedBack : kDoneNotHandedBack, sent ? launchMode : 0);
    parentWnd = nullptr;
}

void TInstDlg::ReleaseParent()
{
    if (!parentWnd)
        return;
    PostMessageA(parentWnd, WM_INST_DONE, kDoneNotHandedBack, 0);
    parentWnd = nullptr;
}
