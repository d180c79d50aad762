// The application object: the one window class of the framework, the window
// table, the message loop and the shared window procedure.
#pragma once

#include <windows.h>

#include "winhash.h"

class TWin;

class TApp {
public:
    TWinHashTbl* winTable;   // every bound window object; lives until the process ends
    char* classNameAnsi;     // ANSI copy of className
    wchar_t* className;      // "tapp_<process id>"
    const char* commandLine; // as given to the constructor
    int showCommand;
    TWin* mainWindow;        // set by CreateMainWindow; its WM_DESTROY ends the loop
    TWin* windowBeingCreated; // bound by the first message of a handle not yet in the table
    HINSTANCE instance;
    int nextWindowSerial;    // the serial the next window object takes
    int exitCode;            // posted with the quit when the main window is destroyed

    TApp(HINSTANCE instance, const char* commandLine, int showCommand);
    TApp(const TApp&) = delete;
    TApp& operator=(const TApp&) = delete;

    // Registers the window class; false (and a debug line) when it cannot.
    virtual bool InitApp();
    // Deletes the main window object; the class names and the window table stay.
    virtual ~TApp();
    // Creates the main window object, stores it in mainWindow and creates its window.
    virtual bool CreateMainWindow() = 0;
    // InitApp, CreateMainWindow, then the loop until the quit; returns its
    // code.  When CreateMainWindow fails no window could ever post the quit:
    // returns the exit code at once instead.
    virtual int RunLoop();
    // Offers a queued message to the nearest window object at or above its
    // target; true when that object consumed it.
    virtual bool FilterMessage(MSG* msg);
    virtual int GetExitCode();
    virtual void SetExitCode(int code);
    virtual void AfterLoop();

    // Files win under handle (and stores the handle in it).  False, and
    // nothing changed, when win is filed already or handle is null.
    bool BindWindow(TWin* win, HWND handle);
    void UnbindWindow(TWin* win);
};

// The application object; set by the TApp constructor, never cleared.
extern TApp* CurrentApp;

// The window procedure of the framework class, the dialog procedure of every
// TDlg and the procedure of subclassed windows.
LRESULT CALLBACK SharedWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

// Initialises COM (a single-threaded apartment) for the calling thread, the
// main thread, once: every caller of COM or of shell calls that need it calls
// this first.  The application object uninitialises it when it goes.  A
// failed start is tried again at the next call.
void UseCom();

// Ends the application: destroys a live main window with exit code 0 (the
// loop then ends), else ExitProcess(0).
void EndApplication();
