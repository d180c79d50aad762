#include "startup.h"

#include <cstring>

#include "files.h"
#include "instapp.h"
#include "instcore.h"
#include "instdlg.h"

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

StartAction PlanStart(TInstDlg* settings)
{
    if (!settings->ParseOptions())
        return StartAction::End;
    bool named = settings->installDir[0] != '\0';
    settings->ChooseDefaultFolder();
    return settings->silent || named ? StartAction::Install : StartAction::Usage;
}

int RunSetup(HINSTANCE instance, LPSTR commandLine, int show)
{
    TInstApp app(instance, commandLine, show);
    TInstDlg settings;
    switch (PlanStart(&settings)) {
    case StartAction::End:
        return 0;
    case StartAction::Install:
        return ExtractPayload(settings.installDir, settings.silent, nullptr) ? 0
                                                                               : static_cast<int>(ExtractError.kind);
    case StartAction::Usage:
        break;
    }
    return app.RunLoop();
}
