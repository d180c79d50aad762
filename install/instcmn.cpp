#include "instcmn.h"

#include "handles.h"
#include "tapp.h"
#include "twin.h"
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
        WaitPumpingMessages(process.Get(), kProductCloseWaitMs, CurrentApp ? CurrentApp->mainWindow : nullptr);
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

DWORD WaitPumpingMessages(HANDLE object, DWORD ms, TWin* win)
{
    const DWORD end = GetTickCount() + ms;
    for (;;) {
        if (win) {
            // What is queued first: the wait below wakes for new input only.
            while (win->handle && win->ProcessPendingMessages()) {
            }
            if (!win->handle)
                return kWaitStopped;
        }
        LONG left = static_cast<LONG>(end - GetTickCount());
        DWORD woke = MsgWaitForMultipleObjects(1, &object, FALSE, left > 0 ? left : 0, win ? QS_ALLINPUT : 0);
        if (woke != WAIT_OBJECT_0 + 1)
            return woke;
    }
}
