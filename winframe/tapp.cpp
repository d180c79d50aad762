#include "tapp.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstring>
#include <cwchar>

#include "log.h"
#include "resstr.h"
#include "text.h"
#include "twin.h"

TApp* CurrentApp = nullptr;

namespace {
constexpr int kWindowBuckets = 1009;

// COM is initialised on the main thread at its first use (UseCom), not at
// start: it loads OLE32, COMBASE and RPCRT4 and sets up the apartment, none
// of which the dialog's first paint needs.
bool comStarted = false;

wchar_t* DuplicateWide(const wchar_t* text)
{
    size_t n = wcslen(text) + 1;
    wchar_t* copy = new wchar_t[n];
    memcpy(copy, text, n * sizeof(wchar_t));
    return copy;
}
} // namespace

TApp::TApp(HINSTANCE instance, const char* commandLine, int showCommand)
    : winTable(nullptr), classNameAnsi(nullptr), className(nullptr), commandLine(commandLine),
      showCommand(showCommand), mainWindow(nullptr), windowBeingCreated(nullptr), instance(instance),
      nextWindowSerial(0), exitCode(0)
{
    wchar_t name[kPathWideSize];
    FormatBoundedW(name, kPathWideSize, L"tapp_%d", static_cast<int>(GetCurrentProcessId()));
    className = DuplicateWide(name);
    classNameAnsi = WideToAnsi(className);

    CurrentApp = this;

    winTable = new TWinHashTbl(kWindowBuckets);
    nextWindowSerial = 1;

    ResourceInstance = instance;
    InitUiLanguage();

    InitCommonControls();
}

// The class names and the window table stay: window objects may outlive the
// application object, and the process ends right after it.
TApp::~TApp()
{
    // No longer the main window while it goes: its WM_DESTROY posts no quit.
    TWin* main = mainWindow;
    mainWindow = nullptr;
    delete main;
    if (comStarted)
        CoUninitialize();
    comStarted = false;
}

void UseCom()
{
    if (!comStarted)
        comStarted = SUCCEEDED(CoInitialize(nullptr));
}

bool TApp::InitApp()
{
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS | CS_BYTEALIGNCLIENT | CS_BYTEALIGNWINDOW;
    wc.lpfnWndProc = SharedWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    wc.lpszClassName = className;
    if (RegisterClassW(&wc))
        return true;
    DebugPrint("*** TApp::InitApp RegisteClass Failed(%d) ***\n", static_cast<int>(GetLastError()));
    return false;
}

int TApp::RunLoop()
{
    InitApp();
    if (!CreateMainWindow())
        return GetExitCode();

    MSG msg = {};
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        if (!FilterMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    AfterLoop();
    return static_cast<int>(msg.wParam);
}

bool TApp::FilterMessage(MSG* msg)
{
    for (HWND h = msg->hwnd; h; h = GetParent(h)) {
        if (TWin* win = winTable->FindWindowObj(h))
            return win->PreTranslate(msg) != FALSE; // the nearest object's answer is final
    }
    return false;
}

int TApp::GetExitCode() { return exitCode; }

void TApp::SetExitCode(int code) { exitCode = code; }

void TApp::AfterLoop() {}

bool TApp::BindWindow(TWin* win, HWND h)
{
    // Filing a bound object again would re-key it away from its bucket and
    // lose it from the table.
    if (!h || win->prior)
        return false;
    win->handle = h;
    winTable->Insert(win, WindowKey(h));
    return true;
}

void TApp::UnbindWindow(TWin* win) { winTable->Remove(win); }

LRESULT CALLBACK SharedWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Nothing may unwind through the system's frames, and nothing does: the
    // program is built without exceptions, and running out of memory ends it
    // in the allocator (runtime/new.cpp) instead of throwing.
    TApp* app = CurrentApp;
    LRESULT result;
    if (TWin* win = app->winTable->FindWindowObj(handle)) {
        result = win->Dispatch(message, wParam, lParam);
    } else if (TWin* created = app->windowBeingCreated) {
        // The first message of a window whose creating call has not yet
        // returned its handle.
        app->windowBeingCreated = nullptr;
        app->BindWindow(created, handle);
        result = created->Dispatch(message, wParam, lParam);
    } else {
        result = DefWindowProcW(handle, message, wParam, lParam);
    }
    // After the handlers, so that the main window's OnDestroy may still
    // set the exit code.
    if (message == WM_DESTROY && app->mainWindow && app->mainWindow->handle == handle)
        PostQuitMessage(app->exitCode);
    return result;
}

void EndApplication()
{
    TApp* app = CurrentApp;
    if (app && app->mainWindow && IsWindow(app->mainWindow->handle)) {
        app->exitCode = 0;
        app->mainWindow->DestroyHandle();
        return;
    }
    ExitProcess(0);
}
