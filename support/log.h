// The install log that /LOG= asks for: UTF-8 text lines, each with the local
// time and the process id, appended to one file that both copies of an
// elevated hand-over write to.  A log that cannot be opened changes nothing
// else: the run goes on without one.  Message boxes can be turned into log
// lines for runs that nobody watches.
//
// The lines, after "YYYY-MM-DD hh:mm:ss.mmm [pid] ", about in the order a run
// writes them (every path in full, each copy of a hand-over with its pid):
//   Velto Setup <version>
//   command line: <command line>
//   folder: <folder> (option|saved|default|program)     the folder first chosen
//   take-over refused                                   an elevated copy ends
//   product closed | product still running              after asking it to close
//   install folder: <folder>                            the one installed into
//   uac <0|1>, standard user <0|1>, protected <0|1>     Vista or later
//   firewall <on>, blocking <n>, allowing <n>, domain <0|1>, other <0|1>
//   elevated copy started | elevation refused (<error>)
//   moved <file> to <file.N> (deleted at restart|not scheduled)
//   file <file>: <n> bytes, <n> tries | file <file>: not replaced, <n> tries
//   firewall exception: <program> (added|failed)
//   link written: <link> | link not written: <link> | link removed: <link>
//   registry <HKCU|HKLM>\<key>: <value|(default)> = <data>[ (failed)]
//   start: <command line>[ (failed)]
// The message boxes and the run's end are logged by the application.
#pragma once

#include <windows.h>

// Opens path (UTF-16, absolute) for appending, creating it when missing.  A
// log already open is closed first.  False when it cannot be opened (or path
// is null, which just closes the log); there is no log then.
bool OpenLog(const wchar_t* path);
// The open log's path, or null without a log.
const wchar_t* LogPath();
// Appends "YYYY-MM-DD hh:mm:ss.mmm [pid] <text>\r\n", the text formatted as
// FormatBounded does (UTF-8 arguments), each CR or LF in it a blank so that
// one call is one line.  Nothing without a log.
void Log(const char* fmt, ...);

// Why the program ends, for its last line: reason alone, or "reason: detail"
// (UTF-8; cut to 1023 bytes).  The last call counts.
void SetExitReason(const char* reason, const char* detail = nullptr);
// The reason set last; "" before any.
const char* ExitReason();
// Writes the last line, "exit <code>: <reason>".
void LogExit(int code);

// What setup.exe says when memory runs out (runtime/fatal.h calls it): the
// text as a "message:" line, a system-modal box unless boxes are suppressed,
// and "exit 1: out of memory" as the last line.
void NoticeOutOfMemory(const char* text);

// From now on no message box is shown: MessageBoxes() is false, and the
// program logs what a box would have said instead.
void SuppressMessageBoxes();
bool MessageBoxes();
