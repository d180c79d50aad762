#include "startup.h"

#include <cstring>

#include "files.h"
#include "instapp.h"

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

int RunSetup(HINSTANCE instance, LPSTR commandLine, int show)
{
    TInstApp app(instance, commandLine, show);
    return app.RunLoop();
}
