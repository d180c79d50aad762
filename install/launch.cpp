#include "launch.h"

#include <windows.h>

#include "handles.h"
#include "log.h"
#include "product.h"
#include "text.h"

const wchar_t* LaunchSwitch(int mode)
{
    switch (mode) {
    case kLaunchFirstRun:
        return L"/FIRST_RUN";
    case kLaunchInstalled:
        return L"/INSTALLED";
    case kLaunchUpdated:
        return L"/UPDATED";
    case kLaunchUpdateError:
        return L"/UPDATE_ERR";
    default:
        return L"";
    }
}

bool LaunchProductFrom(const char* folder, int mode)
{
    // No folder names no install: never a relative velto.exe found from
    // wherever this program happens to run.
    if (!folder || !*folder)
        return false;
    wchar_t folderW[kPathWideSize];
    const int needed = Utf8ToWideBuf(folder, nullptr, 0);
    if (needed <= 0 || needed > kPathWideSize)
        return false;
    Utf8ToWideBuf(folder, folderW, kPathWideSize);

    wchar_t program[kPathWideSize];
    const int programLength = JoinPathW(program, folderW, kMainProgramW, kPathWideSize);
    if (programLength < 0)
        return false;

    // The longest line (a 259-unit path, its quotes, the blank and the
    // longest switch) fits many times over; a cut line would still be
    // refused rather than start something else.
    wchar_t commandLine[kCmdLineWideSize] = {};
    if (FormatWholeW(commandLine, kCmdLineWideSize, L"\"%s\" %s", program, LaunchSwitch(mode)) < 0)
        return false;

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    TProcessHandles started;
    bool created = CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folderW, &startup,
                                  started.Out());
    Log("start: %s%s", WideToUtf8Temp(commandLine), created ? "" : " (failed)");
    if (!created)
        return false;
    // The next install in the session, free to run once this one is over,
    // must find the product's window to close it.  A product without a
    // message loop fails this at once.
    WaitForInputIdle(started.Process(), kProductStartWaitMs);
    // The product runs on its own; both handles close as `started` goes.
    return true;
}
