// Starting the installed product with the switch that tells it how it was
// installed.
#pragma once

// Launch modes, chosen by the install sequence.  Any other number passes no
// switch, like kLaunchPlain.
enum LaunchMode : int {
    kLaunchPlain = 0,       // no switch: a silent install that was not an update
    kLaunchFirstRun = 2,    // "/FIRST_RUN": an interactive first install
    kLaunchInstalled = 3,   // "/INSTALLED": an interactive install over an earlier one
    kLaunchUpdated = 4,     // "/UPDATED": the product's own update succeeded
    kLaunchUpdateError = 5, // "/UPDATE_ERR": the product's own update failed
};

// The switch of a mode ("" for kLaunchPlain and any unknown number).  Static text.
const wchar_t* LaunchSwitch(int mode);

// How long LaunchProductFrom waits for the started product to be ready for
// input (its window up), in ms.
constexpr unsigned long kProductStartWaitMs = 10000;

// Starts folder\velto.exe (folder in UTF-8) with the command line
// "\"<program path>\" <switch>" (for a mode without a switch it ends in the
// blank), in folder as its current folder, with this program's environment
// and no inherited handles.  Waits until the product waits for input (up to
// kProductStartWaitMs), so that an install that runs next finds its window
// and closes it; does not wait for it to end.  Returns true when the
// process was created.  False, with nothing shown, when it was not, when
// folder is null or empty, or when the folder or the program path does not fit a
// UTF-16 path of 260 units (a cut path would name another program).
bool LaunchProductFrom(const char* folder, int mode);
