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
// kProductCloseWaitMs for its process to end, dispatching no messages.
// Returns TRUE always, so that every top-level window is visited.
BOOL CALLBACK ProductWindowProc(HWND window, LPARAM found);

// True when at least one top-level window has the product's class.
bool IsProductRunning();

// Asks every product window to close, one after the other in the order of
// enumeration, each followed by its own wait of up to kProductCloseWaitMs for
// its process.  Blocks the calling thread meanwhile.
void CloseRunningProduct();
