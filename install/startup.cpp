#include "startup.h"

#include <cstring>

#include "files.h"
#include "instapp.h"
#include "instcore.h"

void NarrowLibrarySearch()
{
    // The empty text takes the current folder out of the search order.
    SetDllDirectoryA("");
    // Leave the folder we were started in (often a downloads folder), so that
    // nothing later resolves a relative name against it.
    wchar_t self[kPathWideSize];
    wchar_t folder[kPathWideSize];
    DWORD n = GetModuleFileNameW(nullptr, self, kPathWideSize);
    if (n > 0 && n < static_cast<DWORD>(kPathWideSize) && ParentFolderW(self, folder))
        SetCurrentDirectoryW(folder);
    // Looked up, not imported, so that systems without it still start.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    if (HMODULE kernel = GetModuleHandleA("kernel32")) {
        auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
        if (setDefault)
            setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
}

bool InstallDirFromCommandLine(const char* cmd, char* out, int size)
{
    const char* p = strstr(cmd, "/INSTDIR=");
    if (!p)
        return false;
    p += 9;
    const char* end;
    if (*p == '"') {
        end = strchr(++p, '"');
        if (!end)
            return false;
    } else {
        end = strchr(p, ' ');
        if (!end)
            end = p + strlen(p);
    }
    int n = static_cast<int>(end - p);
    if (n == 0 || n >= size)
        return false;
    memcpy(out, p, n);
    out[n] = '\0';
    return true;
}

void PlanStart(const char* cmd, StartPlan* plan)
{
    plan->silent = cmd && strstr(cmd, "/SILENT");
    plan->folder[0] = '\0';
    bool help = cmd && strstr(cmd, "/HELP");
    if (cmd && !help && InstallDirFromCommandLine(cmd, plan->folder, kPathUtf8Size))
        plan->action = StartAction::Install;
    else if (plan->silent && !help)
        plan->action = StartAction::Refuse;
    else
        plan->action = StartAction::Usage;
}

int RunSetup(HINSTANCE instance, LPSTR commandLine, int show)
{
    StartPlan plan;
    PlanStart(WideToUtf8Temp(GetCommandLineW()), &plan);
    switch (plan.action) {
    case StartAction::Install:
        return ExtractPayload(plan.folder, plan.silent, nullptr) ? 0 : static_cast<int>(ExtractError.kind);
    case StartAction::Refuse:
        return ERROR_INVALID_PARAMETER;
    case StartAction::Usage:
        break;
    }
    TInstApp app(instance, commandLine, show);
    return app.RunLoop();
}
