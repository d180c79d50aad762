// The floor of the extraction benchmark: the least a silent install cannot
// avoid.  It opens one hidden window with a progress bar (a silent install
// still has its hidden dialog), inflates each stream in one call into one
// buffer (committed once and reused), writes it with one WriteFile and moves
// the bar.  No retries, no file times, no shortcuts, no registry.
//   floor.exe FOLDER     exit 0 when all seven files were written
//   floor.exe            exit 2 at once (start-up only; loads the same DLLs)
#include <windows.h>
#include <commctrl.h>
#include <zlib.h>

#include "common.h"
#include "payload.h"

namespace {

struct Window {
    HWND handle;
    Window(const wchar_t* className, HWND parent, DWORD style)
        : handle(CreateWindowExW(0, className, L"floor", style, 0, 0, 300, 20, parent, nullptr,
                                 GetModuleHandleW(nullptr), nullptr))
    {
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window()
    {
        if (handle)
            DestroyWindow(handle);
    }
};

struct File {
    HANDLE handle;
    explicit File(const wchar_t* path)
        : handle(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    const wchar_t* folder = argv[1];
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    if (!InitCommonControlsEx(&controls))
        return 7;
    // Never shown: a top-level window without WS_VISIBLE and its bar.
    Window top(L"STATIC", nullptr, WS_POPUP);
    if (!top.handle)
        return 7;
    Window bar(PROGRESS_CLASSW, top.handle, WS_CHILD | WS_VISIBLE);
    if (!bar.handle)
        return 7;
    SendMessageW(bar.handle, PBM_SETRANGE32, 0, kPayloadCount);

    CreateDirectoryW(folder, nullptr); // an existing folder is fine
    Block block;
    if (!block.base)
        return 3;
    int done = 0;
    for (const PayloadEntry& row : kPayloadTable) {
        // folder\name; the names are ASCII.
        wchar_t path[MAX_PATH];
        int n = 0;
        for (const wchar_t* p = folder; *p && n < MAX_PATH - 1; p++)
            path[n++] = *p;
        if (n > 0 && path[n - 1] != L'\\' && n < MAX_PATH - 1)
            path[n++] = L'\\';
        for (const char* p = row.name; *p && n < MAX_PATH - 1; p++)
            path[n++] = static_cast<wchar_t>(*p);
        path[n] = L'\0';

        long long length = ZlibInflate(row, block.base, kBufferSize);
        if (length < 0)
            return 4;
        File file(path);
        if (file.handle == INVALID_HANDLE_VALUE)
            return 5;
        DWORD written = 0;
        if (!WriteFile(file.handle, block.base, static_cast<DWORD>(length), &written, nullptr)
            || written != static_cast<DWORD>(length))
            return 6;
        SendMessageW(bar.handle, PBM_SETPOS, ++done, 0);
    }
    return 0;
}
