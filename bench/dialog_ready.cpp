// dialog_ready.exe COMMAND-LINE: starts the program that COMMAND-LINE names
// (passed to CreateProcessW as written) and measures the time until its
// dialog is ready for input: a visible, unowned top-level window of that
// process exists, the process has gone idle in its message loop
// (WaitForInputIdle) and a message sent to that window returns
// (SendMessageTimeout of WM_NULL), so that its thread is back in its loop.
// It prints one line,
//
//   ready_ms=<wall time from CreateProcess to ready> cpu_ms=<the process's
//   user + kernel time at that moment, as Wine counts it: in 10 ms ticks>
//
// waits for a line on its input (so that the caller can read the process's
// own figures meanwhile), closes the window (WM_CLOSE; the process is ended
// when it does not go within 10 s) and prints "exit=<its exit code>".
//
// Exit code 0 when measured, 1 when the program did not start, 2 when no
// window became ready within 30 s (the program is ended).  Run by
// bench/dialog_ready.py; nothing here is run by ctest.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr DWORD kGiveUpMs = 30000;
constexpr DWORD kCloseWaitMs = 10000;

struct Search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindShownWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<Search*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || !IsWindowVisible(window) || GetWindow(window, GW_OWNER))
        return TRUE;
    search->found = window;
    return FALSE;
}

// The text after this program's own name in its command line.
const wchar_t* ChildCommandLine()
{
    const wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        p = wcschr(p + 1, L'"');
        p = p ? p + 1 : L"";
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            p++;
    }
    while (*p == L' ' || *p == L'\t')
        p++;
    return p;
}

double Milliseconds(LONGLONG ticks, LONGLONG frequency) { return 1000.0 * static_cast<double>(ticks) / frequency; }

double CpuMilliseconds(HANDLE process)
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user))
        return -1;
    ULARGE_INTEGER k = {{kernel.dwLowDateTime, kernel.dwHighDateTime}};
    ULARGE_INTEGER u = {{user.dwLowDateTime, user.dwHighDateTime}};
    return static_cast<double>(k.QuadPart + u.QuadPart) / 10000.0;
}

} // namespace

int wmain()
{
    static wchar_t commandLine[32768];
    const wchar_t* given = ChildCommandLine();
    if (!*given) {
        fwprintf(stderr, L"usage: dialog_ready.exe PROGRAM [ARGUMENTS]\n");
        return 1;
    }
    wcsncpy(commandLine, given, 32767);

    LARGE_INTEGER frequency, start, ready;
    QueryPerformanceFrequency(&frequency);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        fwprintf(stderr, L"could not start %ls: error %lu\n", commandLine, GetLastError());
        return 1;
    }

    // Idle in its loop first, then the window; a program that goes idle
    // before it shows its window is looked at again until it does.
    Search search = {child.dwProcessId, nullptr};
    const ULONGLONG giveUp = GetTickCount64() + kGiveUpMs;
    for (;;) {
        WaitForInputIdle(child.hProcess, kGiveUpMs);
        EnumWindows(FindShownWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found || GetTickCount64() >= giveUp || WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0)
            break;
        Sleep(1);
    }
    DWORD_PTR answer = 0;
    bool answered = search.found
                    && SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_NORMAL, kGiveUpMs, &answer) != 0;
    QueryPerformanceCounter(&ready);
    double cpu = CpuMilliseconds(child.hProcess);

    if (answered) {
        wprintf(L"ready_ms=%.3f cpu_ms=%.3f\n", Milliseconds(ready.QuadPart - start.QuadPart, frequency.QuadPart), cpu);
        fflush(stdout);
        char line[16];
        fgets(line, sizeof line, stdin);
    }
    if (search.found)
        PostMessageW(search.found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(child.hProcess, search.found ? kCloseWaitMs : 0) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, kCloseWaitMs);
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    if (!answered) {
        fwprintf(stderr, L"no window of %ls became ready\n", commandLine);
        return 2;
    }
    wprintf(L"exit=%lu\n", code);
    return 0;
}
