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

class TInstDlg;

// What a start does until the setup dialog exists.
enum class StartAction {
    End,     // the command line was refused and the usage message closed: exit code 0
    Install, // extract the payload into the settings' installDir
    Usage,   // interactive and no folder named: show the usage message
};

// Reads the command line into settings (ParseOptions, which shows the usage
// message of a refused one) and picks the folder (ChooseDefaultFolder).  A
// silent start installs into the folder picked; an interactive one only into
// a folder that /INSTDIR= named, since there is no dialog yet to choose one.
StartAction PlanStart(TInstDlg* settings);

// Carries out the plan for this process's own command line and returns the
// exit code: 0 when the files are installed or the usage message was closed,
// else the extraction failure kind 1 to 4.
int RunSetup(HINSTANCE instance, LPSTR commandLine, int show);
