#include "instcmn.h"

#include "handles.h"

namespace {

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The product's class name against the start of name, in ASCII letter case
// only: the result must not depend on the user's locale.  A shorter name
// differs at its terminator.
bool IsProductClass(const char* name)
{
    for (int i = 0; i < kProductClassCompare; i++) {
        if (AsciiLower(name[i]) != kProductWindowClass[i])
            return false;
    }
    return true;
}

} // namespace

BOOL CALLBACK ProductWindowProc(HWND window, LPARAM found)
{
    char className[1024];
    if (GetClassNameA(window, className, sizeof className) <= 0)
        return TRUE;
    if (!IsProductClass(className))
        return TRUE;
    if (found) {
        *reinterpret_cast<LONG*>(found) = 1;
        return TRUE;
    }
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(window, &processId) || processId == 0)
        return TRUE;
    // Opened before the message goes, so that the process cannot end and its
    // id be reused in between.  Without a handle the message still goes and
    // there is nothing to wait for.
    TKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    PostMessageA(window, WM_CLOSE, 0, 0);
    if (process)
        WaitForSingleObject(process.Get(), kProductCloseWaitMs);
    return TRUE;
}

bool IsProductRunning()
{
    LONG found = 0;
    EnumWindows(ProductWindowProc, reinterpret_cast<LPARAM>(&found));
    return found != 0;
}

void CloseRunningProduct()
{
    EnumWindows(ProductWindowProc, 0);
}
