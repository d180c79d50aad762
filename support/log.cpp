#include "log.h"

#include <cstdarg>

#include "text.h"

namespace {

HANDLE gLog = nullptr; // open for the whole run: the system closes it at the end
wchar_t gLogPath[kPathWideSize];
bool gNoBoxes = false;
char gExitReason[1024];

} // namespace

bool OpenLog(const wchar_t* path)
{
    if (gLog)
        CloseHandle(gLog);
    gLog = nullptr;
    gLogPath[0] = L'\0';
    if (!path || CopyBoundedW(gLogPath, path, kPathWideSize) != lstrlenW(path))
        return false;
    // Appending writes whole lines at the end, whichever copy writes them;
    // the other copy and a reader may have it open meanwhile.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        gLogPath[0] = L'\0';
        return false;
    }
    gLog = file;
    return true;
}

const wchar_t* LogPath()
{
    return gLog ? gLogPath : nullptr;
}

void Log(const char* fmt, ...)
{
    if (!gLog)
        return;
    char line[kFormatSlotSize];
    SYSTEMTIME t;
    GetLocalTime(&t);
    int n = FormatBounded(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%u] ", t.wYear, t.wMonth, t.wDay,
                          t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, GetCurrentProcessId());
    va_list args;
    va_start(args, fmt);
    int at = n;
    n += FormatBoundedV(line + n, sizeof line - 2 - n, fmt, args);
    va_end(args);
    for (; at < n; at++) // a message's line breaks, say
        if (line[at] == '\r' || line[at] == '\n')
            line[at] = ' ';
    line[n++] = '\r';
    line[n++] = '\n';
    DWORD written;
    WriteFile(gLog, line, n, &written, nullptr);
}

void SuppressMessageBoxes()
{
    gNoBoxes = true;
}

bool MessageBoxes()
{
    return !gNoBoxes;
}

void SetExitReason(const char* reason, const char* detail)
{
    FormatBounded(gExitReason, sizeof gExitReason, detail ? "%s: %s" : "%s", reason, detail);
}

const char* ExitReason()
{
    return gExitReason;
}

void LogExit(int code)
{
    Log("exit %d: %s", code, gExitReason);
}

void NoticeOutOfMemory(const char* text)
{
    // A system-modal box needs no owner and little memory, and the log lines
    // none.
    Log("message: %s", text);
    if (MessageBoxes())
        MessageBoxA(nullptr, text, "Install", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    Log("exit 1: out of memory");
}
