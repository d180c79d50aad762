// Entry point.  Before anything else, narrow where Windows may load libraries
// from; everything after that lives in the library (startup.h).
#include <windows.h>

#include "startup.h"

#ifdef VELTO_RELOCATING_TEST_BUILD
// A test build only: it acts as a system without the safe library search, so
// that the tests can watch it move itself.  The text lets a test tell this
// image from the shipped one.
extern "C" __attribute__((used)) const char kRelocatingTestBuild[] = "velto-test-build:relocating";
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show)
{
#ifdef VELTO_RELOCATING_TEST_BUILD
    return StartSetup(instance, commandLine, show, nullptr);
#else
    return StartSetup(instance, commandLine, show, FindSetDefaultDllDirectories());
#endif
}
