// What the program does from its first statement until it hands over to the
// application object: narrow the library search and, on a system that cannot
// restrict library loading to the system folder, move itself into a fresh
// folder under %TEMP% and run from there.  Kept out of main.cpp so that the
// tests can run each step.
#pragma once

#include <windows.h>

#include <cstdint>

#include "text.h"

// kernel32's SetDefaultDllDirectories, which older systems lack.
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

// The system's SetDefaultDllDirectories, looked up by name once; null where
// the system lacks it.
SetDefaultDllDirectoriesFn FindSetDefaultDllDirectories();

// The system folder (GetSystemDirectoryW), computed once; the empty text when
// the call fails or the folder does not fit 260 units.  Never null.
const wchar_t* SystemFolder();

// Loads name (a bare file name, UTF-16) from the system folder by its full
// path.  The module handle, or null when the system folder is unknown, the
// joined path does not fit 260 units or the load fails.  The caller may keep
// the library loaded for the life of the process (no holder: it is meant to
// stay).
HMODULE LoadSystemLibrary(const wchar_t* name);

// Takes the current folder out of the library search (StartFolder() is taken
// first), makes the program's own folder the current folder and restricts the search to the system folder
// with setDefault (FindSetDefaultDllDirectories(), or null to act as a system
// without it).  When setDefault is null or fails, the libraries that a later
// load could otherwise pick up from the program's folder are loaded from the
// system folder now, missing ones skipped.  True when the search is
// restricted to the system folder.  Call it before anything can load a library.
bool NarrowLibrarySearch(SetDefaultDllDirectoriesFn setDefault);

// Whether a start with this command line (UTF-16, the program name included)
// moves itself: true unless it holds "/TEMPDIR" (a copy that has already
// moved; a case-sensitive substring anywhere) or the option "/runas=" of an
// elevated copy (FindRunAsOption of elevate.h).
bool NeedsRelocation(const wchar_t* commandLine);

// The arguments of commandLine as written: the text after the program name,
// found by the rule of the entry point (SkipProgramName in runtime/cmdargs.h), so
// that the moved copy gets the arguments WinMain got.  Points into
// commandLine (its terminator when there are no arguments).
const wchar_t* CommandLineArguments(const wchar_t* commandLine);

// The copy's command line into dst (size units, the terminator included): the
// copy's path in quotation marks, then one blank and the arguments of
// commandLine exactly as written (when there are any), then
// " /TEMPDIR=<programFolder>|<startFolder>" (see ReadHandedOverFolders).
// Returns its length; -1 when it does not fit (dst then holds the empty text
// when size >= 1), never a cut line.
int BuildRelocatedCommandLine(wchar_t* dst, int size, const wchar_t* copyPath, const wchar_t* commandLine,
                              const wchar_t* programFolder, const wchar_t* startFolder);

// The two folders a moved copy is handed: the text after the first
// "/TEMPDIR=" of commandLine up to a bar is the program folder, the rest of
// the line the start folder.  programFolder and startFolder receive them (260
// units each).  False when there is no such marker, no bar after a program
// folder, or either does not fit 260 units; both may have changed then.
bool ReadHandedOverFolders(const wchar_t* commandLine, wchar_t* programFolder, wchar_t* startFolder);

// Where the user's start came from, computed once: for a moved copy the two
// folders its starting process handed over; else the current folder at the
// first call (NarrowLibrarySearch makes it before leaving that folder; empty
// when it cannot be read) and this program's folder.  Never null.  A
// relative folder the user gives means one in StartFolder(); the product's
// own update (/INTERNAL) goes into SetupProgramFolder().
const wchar_t* StartFolder();
const wchar_t* SetupProgramFolder();

// One 64-bit value for a folder name; false when none could be drawn.
using RandomDrawFn = bool (*)(uint64_t* value);
// A fresh value from the system's random source for every call.
bool DrawSystemRandom(uint64_t* value);

// Names drawn for the relocation folder before giving up.  A 64-bit draw that
// meets an existing name twice running means the source is broken, not bad
// luck; the bound keeps such a start from looping for ever.
constexpr int kRelocationFolderAttempts = 16;

// Creates a new folder "vtinst-<value as lower-case hex>" in parent (a folder,
// UTF-16, with or without a trailing backslash), drawing a new value with draw
// for every attempt while the name drawn already exists (that folder is left
// alone), at most kRelocationFolderAttempts times.  folder (size units)
// receives the new folder's path.  Returns its length, or -1 when no folder
// was made: the draw failed, the path does not fit size, every name drawn
// existed, or CreateDirectoryW failed for another reason.  folder holds the
// empty text after a failure (when size >= 1).
int CreateRelocationFolder(const wchar_t* parent, wchar_t* folder, int size, RandomDrawFn draw);

// Copies this program into a new folder under %TEMP% (the same file name),
// schedules the copy and the folder for deletion at the next restart (for a
// starting process that is killed, or a copy that outlives the passes), runs
// the copy there with the arguments of this start followed by the /TEMPDIR
// hand-over, waits for it without limit, then removes the copy and the folder
// (at most 100 passes of 500 ms, for an elevated copy that may still run from
// the same file; a debug line names each pass that could not remove them).
// Returns the copy's exit code; kExitRelocationFailed (-1) when the
// relocation failed before the copy ran (no temporary folder, no new folder,
// no module path, the copy or the start failed, the command line does not
// fit 1024 units), after removing whatever it had made.
int RelaunchFromTemp();

// Creates the application object, whose setup dialog runs the install, and
// runs its message loop; logs the exit code and its reason as the log's last
// line (LogExit of log.h) and returns the code.
int RunSetup(HINSTANCE instance, LPSTR commandLine, int show);

// The whole start: NarrowLibrarySearch(setDefault); then, unless the search
// is restricted or the command line says this start is a moved or elevated
// copy, RelaunchFromTemp's result; else RunSetup's.
int StartSetup(HINSTANCE instance, LPSTR commandLine, int show, SetDefaultDllDirectoriesFn setDefault);
