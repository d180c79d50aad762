// Entry point.  For now the program installs the payload silently into the
// folder that /INSTDIR= names; the setup dialog and the full install sequence
// are built on top of this.
#include <windows.h>

#include "instcore.h"

namespace {
// The value of /INSTDIR=: quoted up to the closing quotation mark, else up to
// the first blank.  False when the option is absent or its quote is not closed.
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

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Libraries only from the system folder, never from the current one.
    SetDllDirectoryA("");
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

    char folder[kPathUtf8Size];
    const char* cmd = WideToUtf8Temp(GetCommandLineW());
    if (!cmd || !InstallDirFromCommandLine(cmd, folder, kPathUtf8Size))
        return 5;
    return ExtractPayload(folder, true, nullptr) ? 0 : static_cast<int>(ExtractError.kind);
}
