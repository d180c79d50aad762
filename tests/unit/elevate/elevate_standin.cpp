// A stand-in setup program for the hand-over tests: dialog 149 on TInstDlg,
// wired to the hand-over as the setup dialog wires it (the defaults, then the
// take-over at creation; hide, done and start messages; the release when the
// window goes).  Its "install" needs administrator rights in a first copy,
// so there it starts the elevated copy with imm 1; in an elevated copy it
// finishes at once and hands the start back.
//
// Every step is one line in the file named by VELTO_STANDIN_LOG:
//   "<role> <pid> <event>", role "first" or "elevated".
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "elevate.h"
#include "instdlg.h"
#include "launch.h"
#include "resource_ids.h"
#include "tapp.h"

namespace {

// Plays either side of a hand-over in one program; the command line decides the role whenever it
// is asked for. WinMain runs the application object, which creates the dialog, and from then on
// the dialog's handlers do the work and log it. In a first copy Install only starts the other
// copy, and the outcome comes back later as a message. In an elevated copy it reads the folder,
// switches the mode and hands the result back.
bool Elevated() { return strstr(GetCommandLineA(), "runas=") != nullptr; }

void Log(const char* fmt, ...)
{
    char text[2048];
    int n = snprintf(text, sizeof text, "%s %lu ", Elevated() ? "elevated" : "first",
                     static_cast<unsigned long>(GetCurrentProcessId()));
    va_list args;
    va_start(args, fmt);
    vsnprintf(text + n, sizeof text - n, fmt, args);
    va_end(args);
    strncat(text, "\n", sizeof text - strlen(text) - 1);
    wchar_t path[MAX_PATH];
    // The call returns 0 for an unset variable and the needed size when the buffer is too small,
    // so only lengths between them mean a usable path.
    DWORD len = GetEnvironmentVariableW(L"VELTO_STANDIN_LOG", path, MAX_PATH);
    if (len == 0 || len >= MAX_PATH)
        return;
    // Both processes log to one file: append access puts each write at the current end, and the
    // share flags let the other copy have it open too.
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(f, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(f);
}

class TStandInDlg : public TInstDlg {
public:
    BOOL OnCreate(CREATESTRUCTW*) override
    {
        SetMode(kModeReady);
        ShowAndUpdate(SW_SHOWDEFAULT);
        // These defaults must be set before the take-over, which replaces them with the first
        // copy's choices; set afterwards, they would wipe those out.
        ChooseDefaultFolder();
        SetItemTextUtf8(IDC_INSTALL_FOLDER, installDir);
        CheckItem(IDC_STARTUP, BST_CHECKED);
        CheckItem(IDC_DESKTOP, BST_CHECKED);
        CheckItem(IDC_EXTRACT_ONLY_CHECK, BST_UNCHECKED);
        if (fwCheckMode)
            CheckItem(IDC_NO_FW_CONFIRM, BST_CHECKED);
        Log("created hwnd=%08lX cmd=%s", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(handle)),
            GetCommandLineA());
        if (!TakeOverFromParent()) {
            Log("refused");
            return FALSE;
        }
        // A first copy has no parent window and skips this. The values are read back from the
        // controls, so the log shows what the dialog really holds.
        if (parentWnd) {
            char folder[kPathUtf8Size] = "";
            GetItemTextUtf8(IDC_INSTALL_FOLDER, folder, sizeof folder);
            Log("took over imm=%d checks=%u%u%u%u parent-visible=%d folder=%s", imm, IsItemChecked(IDC_EXTRACT_ONLY_CHECK),
                IsItemChecked(IDC_STARTUP), IsItemChecked(IDC_DESKTOP), IsItemChecked(IDC_NO_FW_CONFIRM),
                IsWindowVisible(parentWnd) ? 1 : 0, folder);
        }
        return TRUE;
    }

    BOOL OnCommand(WORD, WORD id, HWND) override
    {
        switch (id) {
        case IDOK:
            if (mode == kModeFinished)
                EndApplication();
            else
                Install();
            return TRUE;
        case IDCANCEL:
            EndDlg(IDCANCEL);
            return TRUE;
        case IDC_ELEVATE:
            StartElevatedCopy(handle, 0);
            return TRUE;
        default:
            return FALSE;
        }
    }

    LRESULT OnAppMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_INST_HIDE:
            ShowAndUpdate(SW_HIDE);
            Log("hidden");
            return TRUE;
        // wParam 1 asks for a start with the launch mode in lParam, so 1 and 3 log "done 1 3" and
        // launch with mode 3; wParam 0 ends this copy without a start.
        case WM_INST_DONE: {
            char folder[kPathUtf8Size] = "";
            GetItemTextUtf8(IDC_INSTALL_FOLDER, folder, sizeof folder);
            Log("done %d %d folder=%s", static_cast<int>(wParam), static_cast<int>(lParam), folder);
            if (wParam == 1)
                Log("launched=%d", LaunchProduct(static_cast<int>(lParam)) ? 1 : 0);
            EndApplication();
            return TRUE;
        }
        case WM_INST_START:
            Install();
            return TRUE;
        default:
            return FALSE;
        }
    }

    BOOL OnNcDestroy() override
    {
        Log("destroyed");
        // After a hand-back the parent is already cleared and this sends nothing; otherwise it
        // tells the waiting first copy to end.
        ReleaseParent();
        return FALSE;
    }

private:
    void Install()
    {
        if (!Elevated()) {
            StartElevatedCopy(handle, 1);
            Log("elevation started");
            return;
        }
        // Read again here because the user may have edited the folder since the take-over.
        GetItemTextUtf8(IDC_INSTALL_FOLDER, installDir, sizeof installDir);
        // From now on IDOK closes the program instead of installing again.
        SetMode(kModeFinished);
        int launchMode = noPrevInstall ? kLaunchFirstRun : kLaunchInstalled;
        Log("installed mode=%d launch=%d folder=%s", mode, launchMode, installDir);
        HandBackToParent(launchMode);
    }
};

class TStandInApp : public TApp {
public:
    using TApp::TApp;
    bool CreateMainWindow() override
    {
        auto* dlg = new TStandInDlg;
        mainWindow = dlg;
        return dlg->CreateModeless(nullptr) && IsWindow(dlg->handle);
    }
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show)
{
    int code;
    {
        // The inner block destroys the app first, so the end line follows anything logged during
        // its teardown.
        TStandInApp app(instance, commandLine, show);
        code = app.RunLoop();
    }
    Log("end %d", code);
    return code;
}
