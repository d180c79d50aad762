// A small framework program for the tests that need a whole process: exit
// codes, EndApplication, ExitProcess and debug output.  The mode is the
// first word of the command line after the program name.
#include <windows.h>

#include <cstring>
#include <new>

#include "fatal.h"
#include "log.h"
#include "text.h"
#include "winframe.h"

namespace {

enum : UINT { WM_PROBE_GO = WM_APP + 1, WM_PROBE_DESTROY = WM_APP + 2 };

// Exit codes that no path of the framework produces.
constexpr int kFellThrough = 77;  // ExitProcess should have ended the process
constexpr int kWindowLeft = 98;   // the main window still exists after the loop

class TMainWin : public TWin {
public:
    const char* mode;
    explicit TMainWin(const char* m) : mode(m) {}

    LRESULT OnAppMessage(UINT m, WPARAM, LPARAM) override
    {
        if (m == WM_PROBE_GO)
            Go();
        else if (m == WM_PROBE_DESTROY)
            DestroyHandle();
        return 1;
    }

    void Go()
    {
        if (!strcmp(mode, "exitcode")) {
            CurrentApp->SetExitCode(23);
            DestroyHandle();
        } else if (!strcmp(mode, "end")) {
            CurrentApp->SetExitCode(5);
            EndApplication();
        } else if (!strcmp(mode, "pump")) {
            // The main window goes during a wait; the loop must still end.
            PostMessageWide(WM_PROBE_DESTROY, 0, 0);
            PumpMessagesFor(30000);
        } else if (!strcmp(mode, "peek")) {
            DestroyHandle();
            while (ProcessPendingMessages()) {
            }
        } else if (!strcmp(mode, "other")) {
            // Another window comes and goes; only then does the main one go.
            TWin other;
            other.CreateW(nullptr, L"other", WS_OVERLAPPEDWINDOW, 0, nullptr);
            other.DestroyHandle();
            MSG msg;
            CurrentApp->SetExitCode(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) ? 66 : 24);
            DestroyHandle();
        } else if (!strcmp(mode, "nomemory")) {
            // More than a 32-bit process can ever have, in a handler.
            volatile size_t bytes = 0xF0000000u;
            char* block = new char[bytes];
            block[0] = 1;
            DebugPrint("wfprobe: allocated %p\n", static_cast<void*>(block));
        }
    }
};

class TProbeApp : public TApp {
public:
    const char* mode;
    HWND mainHandle = nullptr;
    TProbeApp(HINSTANCE instance, const char* cmd, const char* m) : TApp(instance, cmd, SW_SHOWNORMAL), mode(m) {}

    bool CreateMainWindow() override
    {
        auto* win = new TMainWin(mode);
        mainWindow = win;
        if (!strcmp(mode, "nomain")) {
            // The main window cannot be made: no window will ever post the quit.
            SetExitCode(29);
            return win->CreateW(L"no_such_class_here", L"", WS_OVERLAPPEDWINDOW, 0, nullptr);
        }
        if (!win->CreateW(nullptr, L"probe main", WS_OVERLAPPEDWINDOW, 0, nullptr))
            return false;
        mainHandle = win->handle;
        win->PostMessageWide(WM_PROBE_GO, 0, 0);
        return true;
    }
};

const char* ModeOf(const char* cmd)
{
    // Skip the program name, quoted or not.
    if (*cmd == '"') {
        cmd = strchr(cmd + 1, '"');
        cmd = cmd ? cmd + 1 : "";
    } else {
        while (*cmd && *cmd != ' ')
            cmd++;
    }
    while (*cmd == ' ')
        cmd++;
    return cmd;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    const char* mode = ModeOf(GetCommandLineA());
    TProbeApp app(instance, GetCommandLineA(), mode);

    if (!strncmp(mode, "quiet ", 6)) {
        // Every kind of box while boxes are suppressed, then memory that runs
        // out: nothing may wait for a user.  The log named after the mode
        // holds what they said and what they answered.
        wchar_t path[MAX_PATH];
        AnsiToWideBuf(mode + 6, path, MAX_PATH);
        OpenLog(path);
        SuppressMessageBoxes();
        TWin win;
        int ansi = win.MessageBoxAnsi("caf\xe9 ansi", "c", MB_OK);
        int wide = win.MessageBoxWide(L"wide \u65e5", L"c", MB_OKCANCEL | MB_ICONINFORMATION);
        int utf8 = win.MessageBoxUtf8("utf8 \xe3\x83\x99\r\nsecond line", "c", MB_OK | MB_ICONERROR);
        Log("answers %d %d %d", ansi, wide, utf8);
        EndOnFatalError();
    }
    if (!strcmp(mode, "end-early")) {
        // No main window yet: the process ends here, with 0.
        EndApplication();
        return kFellThrough;
    }
    if (!strcmp(mode, "end-dead")) {
        // A main window object whose window is gone.
        app.InitApp();
        app.CreateMainWindow();
        DestroyWindow(app.mainHandle);
        EndApplication();
        return kFellThrough;
    }
    if (!strcmp(mode, "twosub")) {
        // A second subclass object on one window, then a message that its
        // procedure passes on: a recursion here overflows the stack.
        app.InitApp();
        HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
        TSubClass first, second;
        first.Attach(edit);
        BOOL attached = second.Attach(edit);
        SetWindowTextW(edit, L"passed on");
        wchar_t text[16] = {};
        GetWindowTextW(edit, text, 16);
        DebugPrint("wfprobe: second attach %d, text %s\n", attached, lstrcmpW(text, L"passed on") ? "lost" : "kept");
        return 31;
    }
    if (!strcmp(mode, "defaultpos")) {
        // Where the system put an overlapped window with the untouched
        // rectangle, as x * 1000 + y (never 0: the caller's start-up
        // position is not the origin).
        app.InitApp();
        TWin win;
        if (!win.CreateW(nullptr, L"default", WS_OVERLAPPEDWINDOW, 0, nullptr))
            return kFellThrough;
        RECT rect;
        GetWindowRect(win.handle, &rect);
        return rect.left * 1000 + rect.top;
    }
    if (!strcmp(mode, "debuglines")) {
        app.InitApp();
        app.InitApp(); // the class exists already
        TWin win;
        win.CreateW(L"no_such_class_here", L"", WS_OVERLAPPEDWINDOW, 0, nullptr);
        return 0;
    }
    int code = app.RunLoop();
    if (!strcmp(mode, "nomain"))
        DebugPrint("wfprobe: the loop returned %d\n", code); // proof that it got here
    if (IsWindow(app.mainHandle))
        return kWindowLeft;
    return code;
}
