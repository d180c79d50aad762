// Entry point.  Before anything else, narrow where Windows may load libraries
// from; everything after that lives in the library (startup.h).
#include <windows.h>

#include "startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show)
{
    NarrowLibrarySearch();
    return RunSetup(instance, commandLine, show);
}
