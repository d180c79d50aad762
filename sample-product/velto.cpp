// Stand-in for the product's main program, for packing and for tests.
//
// It opens one window of class "velto_class", appends its full command line
// to a log (the file named by VELTO_SAMPLE_LOG, else velto-starts.log beside
// the program) and ends on WM_CLOSE.  Started with /IGNORE_CLOSE it ignores
// WM_CLOSE, like a product that will not let go; it then ends only when it
// is killed or, with /EXIT_AFTER=ms, after that many milliseconds.
#include <windows.h>
#include <cwchar>

namespace {
bool ignoreClose = false;

void AppendStartToLog()
{
    wchar_t logPath[MAX_PATH + 32];
    DWORD n = GetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", logPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        n = GetModuleFileNameW(nullptr, logPath, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return;
        wchar_t* slash = wcsrchr(logPath, L'\\');
        wcscpy(slash ? slash + 1 : logPath, L"velto-starts.log");
    }
    // Several starts may race for the log: retry briefly on a sharing violation.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 50 && file == INVALID_HANDLE_VALUE; attempt++) {
        file = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            Sleep(20);
    }
    if (file == INVALID_HANDLE_VALUE)
        return;
    const wchar_t* cmd = GetCommandLineW();
    char line[8192];
    int len = WideCharToMultiByte(CP_UTF8, 0, cmd, -1, line, sizeof line - 2, nullptr, nullptr);
    if (len > 0) {
        len--; // the terminator
        line[len++] = '\r';
        line[len++] = '\n';
        DWORD written = 0;
        WriteFile(file, line, len, &written, nullptr);
    }
    CloseHandle(file);
}

LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CLOSE:
        if (ignoreClose)
            return 0;
        DestroyWindow(wnd);
        return 0;
    case WM_TIMER:
        DestroyWindow(wnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(wnd, msg, wParam, lParam);
}
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    AppendStartToLog();
    const wchar_t* cmd = GetCommandLineW();
    ignoreClose = wcsstr(cmd, L"/IGNORE_CLOSE") != nullptr;
    UINT exitAfter = 0;
    if (const wchar_t* p = wcsstr(cmd, L"/EXIT_AFTER="))
        exitAfter = static_cast<UINT>(_wtoi(p + 12));

    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"velto_class";
    if (!RegisterClassW(&wc))
        return 1;
    HWND wnd = CreateWindowW(L"velto_class", L"Velto (sample product)", WS_OVERLAPPEDWINDOW,
                             CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr, nullptr, instance, nullptr);
    if (!wnd)
        return 1;
    ShowWindow(wnd, show == SW_HIDE ? SW_SHOWNOACTIVATE : show);
    if (exitAfter)
        SetTimer(wnd, 1, exitAfter, nullptr);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
