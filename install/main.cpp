// Entry point.  The first thing the program does is narrow where Windows may
// load libraries from.  Then, for now: a start that names a folder with
// /INSTDIR= installs the payload into it without a dialog; an interactive
// start without one (or with /HELP) shows the usage message.  The setup
// dialog and the whole install sequence are built on top of this.
//
// Exit codes: 0 when the files are installed (or the usage message was
// closed), else the extraction failure kind 1 to 4; 87 for a silent start
// that names no folder.
#include <windows.h>

#include <cstring>

#include "files.h"
#include "instapp.h"
#include "instcore.h"

namespace {
// Libraries come from the system folder only: never the current folder,
// never the folder the program was started from.  SetDefaultDllDirectories
// is looked up, not imported, so that systems without it still start.
void NarrowLibrarySearch()
{
    SetDllDirectoryA("");
    wchar_t self[kPathWideSize];
    wchar_t folder[kPathWideSize];
    DWORD n = GetModuleFileNameW(nullptr, self, kPathWideSize);
    if (n > 0 && n < static_cast<DWORD>(kPathWideSize) && ParentFolderW(self, folder))
        SetCurrentDirectoryW(folder);
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    if (HMODULE kernel = GetModuleHandleA("kernel32")) {
        auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
        if (setDefault)
            setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
}

// The value of /INSTDIR=: quoted up to the closing quotation mark, else up to
// the first blank.  False when the option is absent, empty, its quotation is
// not closed or the value does not fit.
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
    if (n >= size)
        return false;
    memcpy(out, p, n);
    out[n] = '\0';
    return n > 0;
}
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show)
{
    NarrowLibrarySearch();

    const char* cmd = WideToUtf8Temp(GetCommandLineW());
    bool silent = cmd && strstr(cmd, "/SILENT");
    bool help = cmd && strstr(cmd, "/HELP");
    char folder[kPathUtf8Size];
    if (cmd && !help && InstallDirFromCommandLine(cmd, folder, kPathUtf8Size))
        return ExtractPayload(folder, silent, nullptr) ? 0 : static_cast<int>(ExtractError.kind);
    if (silent && !help)
        return ERROR_INVALID_PARAMETER;

    TInstApp app(instance, commandLine, show);
    return app.RunLoop();
}
