// Helpers shared by the test programs.  They run under Wine inside the test
// prefix, so folders live under the prefix's %TEMP%, never elsewhere.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_paths.h"

namespace vt {

// How long a test waits for a state before it gives up: only a bound for a
// test that would otherwise hang, never a time anything is expected to take,
// so it is generous for a machine whose every core is busy with other work.
constexpr DWORD kGiveUpMs = 120000;

// An exit code of setup.exe (install/exitcodes.h) as its process reports it.
constexpr DWORD ExitOf(int code) { return static_cast<DWORD>(code); }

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
// The names in a folder, sorted, without "." and "..".
std::vector<std::wstring> Names(const std::wstring& folder);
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
// object goes or Release is called.  Returns once the file is held.
//   shareMode FILE_SHARE_DELETE: cannot be opened for writing, but can be moved
//   shareMode 0:                 can be neither opened nor moved
class FileHolder {
public:
    FileHolder(const std::wstring& path, DWORD shareMode);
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
    std::vector<DWORD> exceptions; // raised by the program, breakpoints aside
};
DebugRun RunCapturingDebugOutput(const std::wstring& commandLine, DWORD timeoutMs = kGiveUpMs);

// The top-level windows of the desktop, in z-order, and the process of a window.
std::vector<HWND> TopLevelWindows();
DWORD ProcessOfWindow(HWND window);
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

// --- Driving another process's setup dialog -------------------------------------------------
// A small driver for the real setup.exe: it finds the dialog, reads its
// controls and presses its buttons.  Texts are read with WM_GETTEXT (the edit
// box keeps its own), with a time limit, so a busy program gives "" rather
// than hang the test.

// The setup dialog (a dialog window holding the folder box IDC_INSTALL_FOLDER) of process
// pid; with visibleOnly only a shown one.  Null when there is none.
HWND FindSetupDialog(DWORD pid, bool visibleOnly = true);
// The same, waited for up to ms.
HWND WaitForSetupDialog(DWORD pid, DWORD ms, bool visibleOnly = true);
// True when process pid has any visible top-level window.
bool HasVisibleWindow(DWORD pid);

std::wstring ItemText(HWND dialog, int id);
bool ItemVisible(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);
bool ItemChecked(HWND dialog, int id);
// PBM_GETPOS of a progress bar; -1 when the control does not answer.
int ProgressPosition(HWND dialog, int id);
// Posts BM_CLICK to button id, as a click on it would (for a shown button).
void Click(HWND dialog, int id);
// Posts WM_COMMAND (BN_CLICKED, id), as a press of the button would.
void Command(HWND dialog, int id);

// Polls condition every 20 ms until it holds or ms have passed; its last answer.
bool WaitUntil(const std::function<bool()>& condition, DWORD ms);
// Waits for item id to read text; false when it did not within ms.
bool WaitForItemText(HWND dialog, int id, const std::wstring& text, DWORD ms);

// The installer's message box (caption "Install") of process pid, waited for.
HWND WaitForInstallMessage(DWORD pid, DWORD ms);
// Presses button id (IDOK, IDCANCEL) of a message box and waits until it is gone.
bool AnswerMessageBox(HWND box, int id);

// Paints window and its children now and returns once its thread (this
// one, another, or another process's) has gone back to its message loop,
// where Wine puts what was drawn on the screen.
void PaintNow(HWND window);
// The window as it stands on the screen, after PaintNow, as a 24-bit BMP file.
bool SaveWindowScreenshot(HWND window, const std::wstring& path);
// The same for a rectangle of the screen.
bool SaveScreenScreenshot(const RECT& rect, const std::wstring& path);

// --- The sample product -----------------------------------------------------------------
// The ids of the processes that own a window of the product's class.
std::vector<DWORD> ProductProcesses();
// Ends every such process: WM_CLOSE first, then TerminateProcess for one that
// is still there after a few seconds; then any velto.exe still running (one
// that has no window yet).  Waits until they are gone.
void EndProductProcesses();
// The lines of a text file (CR LF or LF), without their ends; none when it cannot be read.
std::vector<std::string> ReadLines(const std::wstring& path);

// The product key's values as the installer left them; false when missing.
bool ReadProductPath(std::wstring* path);
bool ReadProductFwCheckMode(DWORD* value);
// A folder of the user's Shell Folders key ("Startup", "Desktop",
// "Programs"); "" when the value is missing.
std::wstring ShellFolder(const wchar_t* name);

// The same, with whileRunning(pid) called on a thread of its own as soon as
// the process exists; it must return once the process has ended (see
// AnswerInstallMessages).  The run returns after both.
DebugRun RunCapturingDebugOutput(const std::wstring& commandLine, DWORD timeoutMs,
                                 const std::function<void(DWORD pid)>& whileRunning);
// Until process pid ends (or ms have passed): answers every message box
// "Install" it shows with OK, and returns their texts in order.
std::vector<std::wstring> AnswerInstallMessages(DWORD pid, DWORD ms = kGiveUpMs);

// Polls until condition holds while every thread of process pid is
// suspended, then calls act before they go on: what act posts to the
// process arrives while the state condition saw still stands.  False when
// the state did not come within ms.
bool ActWhileFrozen(DWORD pid, const std::function<bool()>& condition, const std::function<void()>& act,
                    DWORD ms = kGiveUpMs);

// Points this program's import of dll!function at replacement until the
// object goes: code linked into the test that calls the function goes
// through it.  Real() is the function itself, for the replacement to call;
// null when the import was not found.  The second form takes the slot
// itself, for a delay-loaded import (which the import table does not list,
// and whose slot holds a binder until the first call).
class ImportHook {
public:
    ImportHook(const char* dll, const char* function, void* replacement);
    ImportHook(void** slot, const char* dll, const char* function, void* replacement);
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;
    void* Real() const { return real_; }

private:
    void Install(const char* dll, const char* function, void* replacement);
    void** slot_ = nullptr;
    void* previous_ = nullptr;
    void* real_ = nullptr;
};

// The base of a watch over some of this program's KERNEL32 imports: one
// watch of a kind at a time, which the replacements (static functions of
// Derived) reach as Current().  Hook(i) is the i-th import in the order
// Watch named them, Real<F>(i) the function itself; Watching() says whether
// every import was found.  The hooks go before the rest of the watch.
template <class Derived>
class ImportWatch {
public:
    ImportWatch(const ImportWatch&) = delete;
    ImportWatch& operator=(const ImportWatch&) = delete;
    bool Watching() const
    {
        for (const auto& hook : hooks_)
            if (!hook->Real())
                return false;
        return !hooks_.empty();
    }

protected:
    ImportWatch() { Current() = static_cast<Derived*>(this); }
    ~ImportWatch()
    {
        hooks_.clear();
        Current() = nullptr;
    }
    void Watch(const char* function, void* replacement)
    {
        hooks_.push_back(std::make_unique<ImportHook>("kernel32.dll", function, replacement));
    }
    template <class F>
    F Real(size_t i) const
    {
        return reinterpret_cast<F>(hooks_[i]->Real());
    }
    static Derived*& Current()
    {
        static Derived* current = nullptr;
        return current;
    }

private:
    std::vector<std::unique_ptr<ImportHook>> hooks_;
};

} // namespace vt
