// The exit codes of setup.exe, which deployment tools read.  An interactive
// run always ends with kExitInstalled, whatever happened in it.
#pragma once

enum : int {
    kExitInstalled = 0,     // the install completed; also the usage message asked for
    kExitExtractFailed = 1, // extraction failed or was cancelled
    kExitNeedsAdmin = 2,    // the folder needs administrator rights this run lacks
    kExitRefused = 87,      // the command line was refused (the system's code for an invalid parameter)
    // The copy into the temporary folder could not be made or started, or its
    // exit code not read (a caller may see it as 0xFFFFFFFF or as 255).
    kExitRelocationFailed = -1,
};
