// The elevated re-launch: the first copy starts a second, elevated copy of
// this program and hides while that copy installs; the elevated copy takes
// the first copy's choices and folder over and hands the start of the
// product back.  Everything goes from the elevated copy to the first copy,
// except the watch that shows a first copy again whose elevated copy died.
// The dialog methods of the hand-over (TakeOverFromParent, HandBackToParent,
// ReleaseParent) are declared in instdlg.h and defined in elevate.cpp.
#pragma once

#include <windows.h>

// Private messages between the copies, in the application range.
constexpr UINT WM_INST_HIDE = 0x8064;  // sent to the first copy: hide the dialog
constexpr UINT WM_INST_DONE = 0x8065;  // posted to the first copy: wParam 1 starts the
                                       // product in launch mode lParam; then it ends
constexpr UINT WM_INST_START = 0x8066; // posted to itself: run the install

// The timer that watches an elevated copy's process on the owner dialog.
constexpr UINT_PTR kElevatedWatchTimerId = 0x7D01;
constexpr UINT kElevatedWatchIntervalMs = 250;

// Starts this program again with the verb "runas" and the parameters
// "/runas=<ownerWnd as 8 upper-case hex digits>,imm=<imm>", owned by
// ownerWnd, shown with SW_SHOW; failures show nothing (a refused prompt
// included).  When it started and ownerWnd is a window, the new process is
// watched: should it end while ownerWnd is hidden and no WM_INST_DONE waits
// in its queue, ownerWnd is shown again (its mode untouched).  A later start
// replaces the watch.  Returns true always.
bool StartElevatedCopy(HWND ownerWnd, int imm);
// The same with program (a full path, UTF-16) instead of this program's own
// path; false when the start failed (nothing is then watched).
bool StartElevatedCopyOf(const wchar_t* program, HWND ownerWnd, int imm);

// Reads the hand-over option from cmd (ANSI, null counts as empty): the first
// "runas=" (case-sensitive, anywhere), the hexadecimal digits after it as the
// window, then ",imm=" searched from "runas=" on, with a signed decimal
// number after it.  False when cmd holds no "runas=" (*window and *imm
// untouched).  Otherwise true, with *window 0 when no digit follows or the
// number does not fit a handle, and *imm 0 when ",imm=" is missing or its
// number is empty or does not fit an int.
bool ReadRunAsOption(const char* cmd, HWND* window, int* imm);

// True when window belongs to a process that runs the same program file as
// this process: both full image paths, compared ignoring case (ordinal).
// False when either path cannot be read in full.
bool IsWindowOfThisProgram(HWND window);
