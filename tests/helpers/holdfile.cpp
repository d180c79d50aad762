// Test helper: holdfile <path> <share mode> <hold ms or 4294967295> <ready event>
// Opens (creating if needed) the file with the given share mode, signals the
// event, then holds it until the time is up or the process is ended.
#include <windows.h>
#include <cwchar>
#include <cstdlib>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5)
        return 2;
    DWORD share = static_cast<DWORD>(wcstoul(argv[2], nullptr, 10));
    DWORD holdMs = static_cast<DWORD>(wcstoul(argv[3], nullptr, 10));
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    if (ready)
        SetEvent(ready);
    Sleep(holdMs);
    CloseHandle(file);
    return 0;
}
