// The bare dialog program: the least a program that shows a dialog like
// setup's must do.  It registers the common controls, creates dialog 100 of
// baredialog.rc modeless and shows it, centred, then runs a message loop
// until the dialog is closed.  No COM, no shell, no registry.  Run by
// bench/dialog_ready.py as the baseline of the time to a dialog ready for
// input.
#include <windows.h>
#include <commctrl.h>

namespace {

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        RECT r;
        GetWindowRect(dialog, &r);
        int width = r.right - r.left, height = r.bottom - r.top;
        MoveWindow(dialog, (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2,
                   (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2, width, height, FALSE);
        ShowWindow(dialog, SW_SHOWDEFAULT);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK)
            DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    InitCommonControls();
    HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(100), nullptr, DialogProc, 0);
    if (!dialog)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return 0;
}
