// The elevated re-launch: the first copy starts a second, elevated copy of
// this program and hides while that copy installs; the elevated copy takes
// the first copy's choices and folder over and hands the start of the
// product back.  Everything goes from the elevated copy to the first copy,
// except the watch that shows a first copy again whose elevated copy died.
// The dialog methods of the hand-over (TakeOverFromParent, HandBackToParent,
// ReleaseParent) are declared in instdlg.h and defined in elevate.cpp.
#pragma once

#include <windows.h>

#include "cmdline.h" // the command line of the elevated copy, the messages between the copies
#include "handles.h"
#include "text.h"

// The timer that watches an elevated copy's process on the owner dialog.
constexpr UINT_PTR kElevatedWatchTimerId = 0x7D01;
constexpr UINT kElevatedWatchIntervalMs = 250;

// Starts this program again with the verb "runas" and the parameters
// "/runas=<ownerWnd as 8 upper-case hex digits>,imm=<imm>", owned by
// ownerWnd, shown with SW_SHOW; failures show nothing (a refused prompt
// included).  From the call on, ownerWnd awaits the copy (AwaitsElevatedCopy).
// When it started and ownerWnd is a window, the new process is watched:
// should it end while no WM_INST_DONE waits in ownerWnd's queue, ownerWnd
// awaits it no more, is shown again if hidden (its mode untouched) and is
// posted WM_INST_ALONE.  A later start replaces the watch.  True when the
// copy was started (false for a refused prompt or a path that does not fit).
bool StartElevatedCopy(HWND ownerWnd, int imm);
// The same with program (a full path, UTF-16) instead of this program's own
// path; false when the start failed (nothing is then watched).
bool StartElevatedCopyOf(const wchar_t* program, HWND ownerWnd, int imm);

// The hand-over option in commandLine (UTF-16, the program name included;
// null counts as empty): "/runas=" as an option of its own, that is past the
// program name, right after a blank or tab and outside quotation marks (so
// not inside a folder value or the program's own path).  Null when there is
// none; else it points at the option's "/".
const wchar_t* FindRunAsOption(const wchar_t* commandLine);

// Reads the hand-over option from cmd (FindRunAsOption): the hexadecimal
// digits after "/runas=" as the window, then ",imm=" searched from the
// option on, with a signed decimal number after it.  False when cmd holds no
// such option (*window and *imm untouched).  Otherwise true, with *window 0
// when no digit follows or the number does not fit a handle, and *imm 0 when
// ",imm=" is missing or its number is empty or does not fit an int.
bool ReadRunAsOption(const wchar_t* cmd, HWND* window, int* imm);

// True when window is the setup dialog of the first copy that started this
// process: a top-level, unowned dialog ("#32770") with the setup dialog's
// elevation button, of the process that is this one's parent (and that was
// created before this one, so that a reused process id does not pass),
// running the same program file (full image paths, ignoring case).  *process
// then holds that process (SYNCHRONIZE and query rights); reset on false.
bool OpenFirstCopy(HWND window, TKernelHandle* process);

// The buffer a peer's folder box is read into, in UTF-16 units: one unit
// more than any folder of the install settings (kPathUtf8Size - 1 bytes of
// UTF-8, never fewer units) can have, so that a longer text shows.
constexpr int kPeerFolderUnits = kPathUtf8Size + 1;
// Reads the folder box (IDC_INSTALL_FOLDER) of a peer dialog whole into
// folder, its own size the bound of the read.  True when the peer answered
// within its bound with a folder that the install settings hold; false when
// the box is missing, the peer does not answer or the text is longer (not
// cut: folder then holds no usable value).
bool ReadPeerFolder(HWND dialog, wchar_t (&folder)[kPeerFolderUnits]);

// In a first copy: while the elevated copy it started last runs (from the
// start on, as the prompt may let messages through), and until its end is
// seen with no hand-back queued.  Only then are WM_INST_HIDE and
// WM_INST_DONE its own.
bool AwaitsElevatedCopy(HWND dialog);
