// Test-run helper: keeps one hidden window open in the prefix for the whole
// run, so that Wine's desktop process is started once, with its output
// detached, instead of once per test program (where it would inherit, and
// hold open, the output pipe of whichever test started it).
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    HWND wnd = CreateWindowW(L"STATIC", L"velto-keepdesktop", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!wnd)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
