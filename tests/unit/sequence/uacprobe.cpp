// Test helper: uacprobe <marker file>
// Writes "uac=1" or "uac=0" (what IsUacEnabled says in a fresh process) to
// the marker file; the marker shows the probe got that far.
#include <windows.h>

#include "instsys.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    const char* text = IsUacEnabled() ? "uac=1" : "uac=0";
    HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    WriteFile(file, text, 5, &written, nullptr);
    CloseHandle(file);
    return written == 5 ? 0 : 4;
}
