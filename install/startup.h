// What the program does from its first statement until it hands over to the
// application object: narrow the library search, then decide from the command
// line whether this start installs at once, refuses, or shows the usage
// message.  Kept out of main.cpp so that the tests can run each step.
#pragma once

#include <windows.h>

#include "text.h"

// Libraries come from the system folder only: the current folder and the
// program's own folder are taken out of the search, and the current folder
// becomes the program's folder.  Call it before anything can load a library.
void NarrowLibrarySearch();

// The value of /INSTDIR= in cmd (UTF-8): quoted up to the closing quotation
// mark, else up to the first blank or the end.  Writes it terminated into out
// (size bytes).  False, out untouched, when the option is absent, its value is
// empty, its quotation is not closed, or the value with its terminator does
// not fit in size bytes.
bool InstallDirFromCommandLine(const char* cmd, char* out, int size);

// What a start does until the setup dialog exists.
enum class StartAction {
    Usage,   // show the usage message (no folder named, or /HELP)
    Install, // extract the payload into plan.folder
    Refuse,  // /SILENT without a folder: nobody to ask, so end with 87
};

struct StartPlan {
    StartAction action;
    bool silent;                // /SILENT anywhere on the command line
    char folder[kPathUtf8Size]; // UTF-8, terminated; set only for Install
};

// Decides from the whole command line (UTF-8; null when it could not be
// converted, which shows the usage message).  The options are plain,
// case-sensitive substring searches, as the product has always read them.
void PlanStart(const char* cmd, StartPlan* plan);

// Carries out the plan for this process's own command line and returns the
// exit code: 0 when the files are installed or the usage message was closed,
// else the extraction failure kind 1 to 4, or 87 for Refuse.
int RunSetup(HINSTANCE instance, LPSTR commandLine, int show);
