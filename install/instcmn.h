// The running product: finding its windows by their class and asking it to
// close before its files are replaced.
#pragma once

#include <windows.h>

// The class of the product's windows.  Only its first kProductClassCompare
// characters are compared, ignoring case, so a longer class name that begins
// with it counts as the product's too.
constexpr char kProductWindowClass[] = "velto_class";
constexpr int kProductClassCompare = 11;
// How long CloseRunningProduct waits for each window's process, in ms.
constexpr DWORD kProductCloseWaitMs = 10000;

// The EnumWindows callback.  found is a pointer to a 32-bit flag (LONG), or 0.
// For a product window: with a flag, sets it to 1 and does nothing else;
// without one, posts WM_CLOSE to the window and waits up to
// kProductCloseWaitMs for its process to end, dispatching this thread's
// messages meanwhile (WaitPumpingMessages).
// Returns TRUE always, so that every top-level window is visited.
BOOL CALLBACK ProductWindowProc(HWND window, LPARAM found);

// True when at least one top-level window has the product's class.
bool IsProductRunning();

// Asks every product window to close, one after the other in the order of
// enumeration, each followed by its own wait of up to kProductCloseWaitMs for
// its process.  The calling thread's windows keep painting and answering
// meanwhile, so a dialog's buttons work too.
void CloseRunningProduct();

class TWin;

// What WaitPumpingMessages returns when win's window went before the wait ended.
constexpr DWORD kWaitStopped = WAIT_OBJECT_0 + 1;

// Waits up to ms for object while win's thread's messages are dispatched
// (TWin::ProcessPendingMessages), so that the windows keep painting and
// answering.  Returns WAIT_OBJECT_0 (WAIT_ABANDONED_0 for a mutex whose
// holder died) once object is signalled, WAIT_TIMEOUT when the time ran out,
// WAIT_FAILED when the wait failed, and kWaitStopped as soon as win has no
// window.  Without win, a plain wait.
DWORD WaitPumpingMessages(HANDLE object, DWORD ms, TWin* win);
