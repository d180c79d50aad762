// Runs a program as the debugger of it and of every process it starts, and
// records each one: what it ran, with which command line and current folder
// it was created, the libraries it loaded, and when it ended.  A moved copy
// of setup.exe is a grandchild of the test; this is how a test sees it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "testlib.h"

namespace vt {

struct TreeProcess {
    DWORD pid = 0;
    DWORD parentPid = 0;
    std::wstring image;             // the full path of its program file
    std::wstring commandLine;       // as the process received it
    std::wstring currentFolder;     // its current folder when it was created
    std::vector<std::wstring> dlls; // full paths, in load order
    std::vector<std::string> debugLines; // its debug output, in order (as sent)
    bool exited = false;
    DWORD exitCode = STILL_ACTIVE;
    int createdAt = 0;              // the order of the events, over all processes
    int exitedAt = 0;
};

struct ProcessTree {
    bool started = false;
    bool timedOut = false;          // everything still running was ended
    std::vector<TreeProcess> processes; // in the order they were created; [0] is the one started
    const TreeProcess* Root() const { return processes.empty() ? nullptr : &processes[0]; }
    // The processes whose program file has this name (no folder), ignoring case.
    std::vector<const TreeProcess*> Named(const std::wstring& fileName) const;
};

// Called between debug events (at least every 50 ms) while the tree runs.
// It may post messages to the processes' windows, but must not send any: a
// process stopped at a debug event cannot answer until the call returns.
using TreeTick = std::function<void(const ProcessTree&)>;

// Starts commandLine verbatim, with currentFolder when not empty, and runs
// until every process of the tree has ended, or for timeoutMs (then ends them
// all).  Any process of the product's velto.exe is closed with WM_CLOSE once
// its window is up, so that the run can end.
ProcessTree RunProcessTree(const std::wstring& commandLine, const TreeTick& tick = nullptr,
                           DWORD timeoutMs = kGiveUpMs, const std::wstring& currentFolder = L"");

// The first visible top-level window of process pid whose caption is caption
// (any caption when null); null when there is none.
HWND FindWindowOfProcess(DWORD pid, const wchar_t* caption = nullptr);

} // namespace vt
