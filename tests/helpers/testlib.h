// Helpers shared by the test programs.  They run under Wine inside the test
// prefix, so folders live under the prefix's %TEMP%, never elsewhere.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "test_paths.h"

namespace vt {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

// A fresh, empty folder for one test: %TEMP%\velto-tests\<name>-<pid>-<n>.
// Removed with everything in it when the object goes.
class TestFolder {
public:
    explicit TestFolder(const std::wstring& name);
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::wstring& Path() const { return path_; }
    std::string Utf8() const { return Narrow(path_); }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

void RemoveTree(const std::wstring& path);
bool Exists(const std::wstring& path);
bool ReadBytes(const std::wstring& path, std::string* out);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
FILETIME LastWriteTime(const std::wstring& path); // {0,0} when it cannot be read
bool SetLastWriteTime(const std::wstring& path, FILETIME time);
uint64_t AsUint64(FILETIME t);

// A started process, ended (TerminateProcess) and waited for when the object goes.
class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();

    // Starts commandLine exactly as given (CreateProcessW keeps it verbatim).
    bool Start(const std::wstring& commandLine, const std::wstring& currentFolder = L"");
    // Waits for the end; returns the exit code, or STILL_ACTIVE after the time.
    DWORD Wait(DWORD ms);
    void Kill();
    HANDLE Handle() const { return info_.hProcess; }
    DWORD Id() const { return info_.dwProcessId; }

private:
    PROCESS_INFORMATION info_ = {};
};

// Holds a file open with the given share mode in another process until the
// object goes (or for holdMs, if given).  Returns once the file is held.
//   shareMode FILE_SHARE_DELETE: cannot be opened for writing, but can be moved
//   shareMode 0:                 can be neither opened nor moved
class FileHolder {
public:
    FileHolder(const std::wstring& path, DWORD shareMode, DWORD holdMs = INFINITE);
    bool Held() const { return held_; }
    void Release() { process_.Kill(); }

private:
    Process process_;
    bool held_ = false;
};

// Runs a program as a debugger would and collects its debug-output lines.
// A line the system delivers as UTF-16 is in `wide`; one delivered as bytes
// is in `bytes` exactly (DebugPrint lines carry UTF-8), and `wide` then holds
// it read as UTF-8.
struct DebugLine {
    bool unicode = false;
    std::string bytes;
    std::wstring wide;
};
struct DebugRun {
    bool started = false;
    DWORD exitCode = 0;
    std::vector<DebugLine> lines;
};
DebugRun RunCapturingDebugOutput(const std::wstring& commandLine, DWORD timeoutMs = 60000);

// A visible top-level window of process pid whose caption is exactly caption,
// waited for up to ms; null when none came.
HWND WaitForCaption(DWORD pid, const wchar_t* caption, DWORD ms);
// A message box's message: the longest static text among its children.
std::wstring MessageBoxText(HWND box);

// The product key under HKEY_CURRENT_USER and its two values.
extern const wchar_t kProductKey[];
void ClearProductValues();                   // removes "Path" and "FwCheckMode", keeps the key
bool SetProductPath(const std::wstring& path); // creates the key when missing
bool SetProductFwCheckMode(DWORD value);
int ProductValueCount();                     // -1 when the key is missing

} // namespace vt
