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

// Creates the application object, whose setup dialog runs the install, and
// runs its message loop; returns the exit code.
int RunSetup(HINSTANCE instance, LPSTR commandLine, int show);
