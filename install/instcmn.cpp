#include "instcmn.h"

#include "handles.h"
#include "text.h"

BOOL CALLBACK ProductWindowProc(HWND window, LPARAM found)
{
    char className[1024];
    if (GetClassNameA(window, className, sizeof className) <= 0)
        return TRUE;
    if (!EqualAsciiNoCase(className, kProductWindowClass, kProductClassCompare))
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
