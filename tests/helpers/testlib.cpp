/*
 * Gives the tests their hands on the system: scratch folders and files, child processes, debug
 * output, another process's dialogs, the product's registry values and patched imports. Nearly
 * everything that waits goes through WaitUntil, which polls a condition, and window searches
 * filter a fresh list from TopLevelWindows. Clicks and commands are posted to the other process,
 * while texts and progress are fetched with a time limit, so a busy dialog does not hang the test.
 * Failures come back as false, empty or a marked value, leaving the verdict to the test.
 */
#include "testlib.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <thread>

#include "resource_ids.h"

namespace vt {

// Asks for the length first, then converts. The size is passed explicitly, so embedded nulls
// survive and no terminator is added; empty input gives an empty string.
std::wstring Widen(const std::string& utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The counterpart of Widen. Lengths differ between the two forms: the single unit U+00E9 becomes
// the two bytes C3 A9.
std::string Narrow(const std::wstring& wide)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

TestFolder::TestFolder(const std::wstring& name)
{
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so the name can follow directly.
    std::wstring base = std::wstring(temp, n) + L"velto-tests";
    CreateDirectoryW(base.c_str(), nullptr);
    // Process id and counter keep folders apart between programs running at once and within one:
    // the third folder of process 1234, named "listed", is listed-1234-2.
    path_ = base + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-"
            + std::to_wstring(counter++);
    // Process ids come round again, so a folder left by an earlier run may be in the way.
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

TestFolder::~TestFolder()
{
    RemoveTree(path_);
}

// Empties a folder depth first, because RemoveDirectoryW takes only empty ones. A missing path is
// no error, and what cannot be deleted is left without a report.
void RemoveTree(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // DeleteFileW refuses a read-only file, so its attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Following "." or ".." would lead the recursion back into this folder or out into its
            // parent.
            if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L".."))
                RemoveTree(path + L"\\" + found.cFileName);
        } while (FindNextFileW(search, &found));
        // Closed before the folder is removed, since an open search keeps the folder in use.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

// True for files and folders alike.
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> Names(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L".."))
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The order of a directory search depends on the file system; sorting lets a test compare with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadBytes(const std::wstring& path, std::string* out)
{
    // Shares everything, so a log can be read while its writer still has it open, provided the
    // writer shares reading.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    // The limit of 1 GiB keeps the size within the DWORD that ReadFile takes.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x40000000;
    if (ok) {
        out->resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        // An empty file is a success without a read; fewer bytes than the size announced is a
        // failure.
        ok = out->empty() || (ReadFile(file, out->data(), static_cast<DWORD>(out->size()), &got, nullptr)
                              && got == out->size());
    }
    CloseHandle(file);
    return ok;
}

// Replaces an existing file. It shares nothing while open, so it fails when another handle is open
// on the file.
bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr)
              && put == bytes.size();
    CloseHandle(file);
    return ok;
}

// A time of zero stands for a file that could not be queried.
FILETIME LastWriteTime(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return FILETIME{0, 0};
    return data.ftLastWriteTime;
}

bool SetLastWriteTime(const std::wstring& path, FILETIME time)
{
    // Setting times needs only the right to write attributes, not the right to write data. The
    // null arguments below leave the creation and access times alone.
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    return ok;
}

// Joins the halves into one number that can be compared: high 1 and low 2 give 4294967298.
uint64_t AsUint64(FILETIME t)
{
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

Process::Process(Process&& other) noexcept : info_(other.info_)
{
    // The emptied source has nothing left to end, so its destructor does not touch the process
    // that moved.
    other.info_ = {};
}

Process& Process::operator=(Process&& other) noexcept
{
    // Without this test, moving an object to itself would end its own process.
    if (this != &other) {
        Kill();
        info_ = other.info_;
        other.info_ = {};
    }
    return *this;
}

Process::~Process()
{
    Kill();
}

// One object holds one process, so an earlier one is ended first.
bool Process::Start(const std::wstring& commandLine, const std::wstring& currentFolder)
{
    Kill();
    std::wstring cmd = commandLine; // CreateProcessW may write into it
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          currentFolder.empty() ? nullptr : currentFolder.c_str(), &si, &info_);
}

// STILL_ACTIVE stands for no process and for time run out, so a program that itself exits with 259
// looks the same.
DWORD Process::Wait(DWORD ms)
{
    if (!info_.hProcess)
        return STILL_ACTIVE;
    if (WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

void Process::Kill()
{
    if (!info_.hProcess)
        return;
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(info_.hProcess, 1);
        // TerminateProcess returns before the process is gone; the wait makes sure its files are
        // released before a test goes on.
        WaitForSingleObject(info_.hProcess, kGiveUpMs);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
    // With the handles cleared, a second Kill, such as the destructor's, does nothing.
    info_ = {};
}

// Has the holdfile helper open the file, so the share mode is met as another process would cause
// it. The constructor returns when the file is held or the attempt has failed.
FileHolder::FileHolder(const std::wstring& path, DWORD shareMode)
{
    static std::atomic<int> counter{0};
    std::wstring eventName = L"velto-holdfile-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                             + std::to_wstring(counter++);
    // Created before the helper starts, because the helper opens it by name and does not create
    // it.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    // INFINITE is written as 4294967295, which the helper passes to Sleep and so never wakes by
    // itself.
    std::wstring cmd = L"\"" VELTO_TEST_BIN_W L"\\holdfile.exe\" \"" + path + L"\" " + std::to_wstring(shareMode)
                       + L" " + std::to_wstring(INFINITE) + L" " + eventName;
    if (ready && process_.Start(cmd)) {
        HANDLE waits[2] = {ready, process_.Handle()};
        // Only the event, at index 0, counts as held. A helper that ends early, say because the
        // file would not open, ends the wait with index 1 instead of using up the time.
        held_ = WaitForMultipleObjects(2, waits, FALSE, kGiveUpMs) == WAIT_OBJECT_0;
    }
    if (ready)
        CloseHandle(ready);
}

DebugRun RunCapturingDebugOutput(const std::wstring& commandLine, DWORD timeoutMs)
{
    return RunCapturingDebugOutput(commandLine, timeoutMs, nullptr);
}

// Runs the program as its debugger and collects strings, exceptions and exit code. Debug events
// come only to the creating thread, which is busy waiting for them, so whileRunning gets a thread
// of its own.
DebugRun RunCapturingDebugOutput(const std::wstring& commandLine, DWORD timeoutMs,
                                 const std::function<void(DWORD pid)>& whileRunning)
{
    DebugRun run;
    std::wstring cmd = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // Children are not debugged, so their output does not appear in the result.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &si, &pi))
        return run;
    run.started = true;
    std::thread beside;
    if (whileRunning)
        beside = std::thread([&whileRunning, pid = pi.dwProcessId] { whileRunning(pid); });
    DWORD deadline = GetTickCount() + timeoutMs;
    for (bool done = false; !done;) {
        DEBUG_EVENT event;
        // Read as signed, the rest of the time survives a wrapping tick count: a deadline of 5000
        // at 5010 gives -10, which is time up.
        DWORD left = deadline - GetTickCount();
        if (static_cast<int>(left) <= 0 || !WaitForDebugEvent(&event, left)) {
            TerminateProcess(pi.hProcess, 1);
            // STILL_ACTIVE tells the caller that the run was cut off; the code 1 of the
            // termination is not reported.
            run.exitCode = STILL_ACTIVE;
            break;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
            DebugLine line;
            line.unicode = info.fUnicode != 0;
            size_t unit = line.unicode ? 2 : 1;
            std::string raw(static_cast<size_t>(info.nDebugStringLength) * unit, '\0');
            SIZE_T got = 0;
            ReadProcessMemory(pi.hProcess, info.lpDebugStringData, raw.data(), raw.size(), &got);
            // After a failed or short read only the bytes that arrived are kept.
            raw.resize(got);
            if (line.unicode) {
                line.wide.assign(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / 2);
                // The sent length may include the terminator, which is no part of the text.
                while (!line.wide.empty() && line.wide.back() == L'\0')
                    line.wide.pop_back();
            } else {
                while (!raw.empty() && raw.back() == '\0')
                    raw.pop_back();
                // The raw bytes are kept beside the wide form, since Widen reads them as UTF-8 and
                // the program may have sent another encoding. For a Unicode string bytes stays
                // empty.
                line.bytes = raw;
                line.wide = Widen(raw);
            }
            run.lines.push_back(std::move(line));
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                // The breakpoint at process start is left out. An exception no handler takes is
                // reported to the debugger a second time and so is listed twice.
                run.exceptions.push_back(event.u.Exception.ExceptionRecord.ExceptionCode);
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exitCode = event.u.ExitProcess.dwExitCode;
            // The loop ends only after ContinueDebugEvent below, without which the process could
            // not finish exiting.
            done = true;
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    WaitForSingleObject(pi.hProcess, kGiveUpMs);
    // whileRunning has to return by itself once the process is gone; the join waits without limit.
    // It must come before the return, as the thread refers to the caller's function object.
    if (beside.joinable())
        beside.join();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

namespace {
// Keeps the longest text among the static children. A message box may have one for its icon as
// well as one for its message; on equal lengths the first stays.
BOOL CALLBACK LongestStatic(HWND child, LPARAM param)
{
    wchar_t cls[16] = L"";
    GetClassNameW(child, cls, 16);
    if (_wcsicmp(cls, L"Static") == 0) {
        wchar_t text[1024] = L"";
        GetWindowTextW(child, text, 1024);
        std::wstring* longest = reinterpret_cast<std::wstring*>(param);
        if (wcslen(text) > longest->size())
            *longest = text;
    }
    return TRUE;
}

// Creates the product's key when it is missing. bytes is the size as the registry counts it, with
// the terminator for text.
bool SetProductValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}
} // namespace

namespace {
BOOL CALLBACK CollectWindow(HWND window, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}
} // namespace

// A snapshot: a window in the list may be gone by the time it is used, so callers must bear a dead
// handle.
std::vector<HWND> TopLevelWindows()
{
    std::vector<HWND> windows;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// 0 when the window no longer exists.
DWORD ProcessOfWindow(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// Takes a visible window whose caption matches exactly, case included; null when none appears
// within ms.
HWND WaitForCaption(DWORD pid, const wchar_t* caption, DWORD ms)
{
    HWND found = nullptr;
    WaitUntil([&] {
        for (HWND window : TopLevelWindows()) {
            wchar_t text[256] = L"";
            GetWindowTextW(window, text, 256);
            if (ProcessOfWindow(window) == pid && IsWindowVisible(window) && wcscmp(text, caption) == 0) {
                found = window;
                return true;
            }
        }
        return false;
    }, ms);
    return found;
}

std::wstring MessageBoxText(HWND box)
{
    std::wstring text;
    EnumChildWindows(box, LongestStatic, reinterpret_cast<LPARAM>(&text));
    return text;
}

const wchar_t kProductKey[] = L"software\\Vandrel\\Velto";

// Deletes these two values only; the key and whatever else it holds stay. Nothing is created when
// the key is missing.
void ClearProductValues()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"Path");
        RegDeleteValueW(key, L"FwCheckMode");
        RegCloseKey(key);
    }
}

bool SetProductPath(const std::wstring& path)
{
    // The size is in bytes and includes the terminator: C:\a is 4 units, so 10 bytes are written.
    return SetProductValue(L"Path", REG_SZ, path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

bool SetProductFwCheckMode(DWORD value)
{
    return SetProductValue(L"FwCheckMode", REG_DWORD, &value, sizeof value);
}

// Tells a missing key, -1, from a key without values, 0.
int ProductValueCount()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return static_cast<int>(values);
}

} // namespace vt

// --- Driving another process's setup dialog -------------------------------------------------

namespace vt {

namespace {
constexpr UINT kSendTimeoutMs = 30000; // a long time for one answer, even on a busy machine

} // namespace

// Message boxes share the class #32770 with other standard dialogs; the install folder control is
// what tells the setup dialog apart.
HWND FindSetupDialog(DWORD pid, bool visibleOnly)
{
    for (HWND window : TopLevelWindows()) {
        wchar_t cls[16] = L"";
        GetClassNameW(window, cls, 16);
        if (ProcessOfWindow(window) == pid && wcscmp(cls, L"#32770") == 0 && GetDlgItem(window, IDC_INSTALL_FOLDER)
            && (!visibleOnly || IsWindowVisible(window)))
            return window;
    }
    return nullptr;
}

// Null when no such dialog is found in time.
HWND WaitForSetupDialog(DWORD pid, DWORD ms, bool visibleOnly)
{
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindSetupDialog(pid, visibleOnly)) != nullptr; }, ms);
    return found;
}

bool HasVisibleWindow(DWORD pid)
{
    for (HWND window : TopLevelWindows())
        if (ProcessOfWindow(window) == pid && IsWindowVisible(window))
            return true;
    return false;
}

std::wstring ItemText(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    wchar_t text[2048] = L"";
    DWORD_PTR copied = 0;
    // GetWindowTextW does not ask a control in another process for its text, so an edit field's
    // content has to be fetched with WM_GETTEXT.
    if (!item || !SendMessageTimeoutW(item, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                                      kSendTimeoutMs, &copied))
        return L"";
    return std::wstring(text, copied < 2048 ? copied : 0);
}

// Looks at the item's own style bit. IsWindowVisible would also be false for a shown item whose
// dialog is hidden.
bool ItemVisible(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    return item && (GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool ItemEnabled(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    return item && IsWindowEnabled(item);
}

bool ItemChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// -1 means no such item or no answer in time, which sets it apart from a bar standing at 0.
int ProgressPosition(HWND dialog, int id)
{
    DWORD_PTR position = 0;
    HWND item = GetDlgItem(dialog, id);
    if (!item || !SendMessageTimeoutW(item, PBM_GETPOS, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &position))
        return -1;
    return static_cast<int>(position);
}

// Posted, because the handler may open a modal box and a sent click would not return until that
// was closed.
void Click(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Goes to the dialog directly and past the button, so the dialog's handler is reached even when
// the button is disabled or hidden.
void Command(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Tests the condition at least once, even with ms 0, and once more when time is up, so a change
// during the last sleep still counts. The condition may run many times.
bool WaitUntil(const std::function<bool()>& condition, DWORD ms)
{
    for (DWORD start = GetTickCount();; Sleep(20)) {
        if (condition())
            return true;
        if (GetTickCount() - start >= ms)
            return condition();
    }
}

bool WaitForItemText(HWND dialog, int id, const std::wstring& text, DWORD ms)
{
    return WaitUntil([&] { return ItemText(dialog, id) == text; }, ms);
}

HWND WaitForInstallMessage(DWORD pid, DWORD ms) { return WaitForCaption(pid, L"Install", ms); }

// False when the box has no button with this id. A box that is only hidden counts as answered.
bool AnswerMessageBox(HWND box, int id)
{
    HWND button = GetDlgItem(box, id);
    if (!button)
        return false;
    PostMessageW(button, BM_CLICK, 0, 0);
    return WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, kGiveUpMs);
}

void PaintNow(HWND window)
{
    // RDW_UPDATENOW has the windows painted at once rather than when their queue runs empty.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        // A look at an empty queue is where this thread's drawing goes out.
        MSG msg;
        // Dispatches whatever is queued for this thread, so handlers of its other windows run here
        // too.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } else {
        // Answered once the painting thread has been back in its loop.
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kGiveUpMs, &result);
    }
}

// The picture is taken from the screen, so a window lying on top of this one shows in it.
bool SaveWindowScreenshot(HWND window, const std::wstring& path)
{
    PaintNow(window);
    RECT r;
    return GetWindowRect(window, &r) && SaveScreenScreenshot(r, path);
}

bool SaveScreenScreenshot(const RECT& r, const std::wstring& path)
{
    int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // GDI may hold drawing calls back in a batch; the copy must be finished before bits is read
    // directly.
    GdiFlush();
    // BMP rows are padded to a multiple of four bytes: a width of 5 has 15 bytes and takes 16.
    DWORD stride = ((width * 3 + 3) & ~3);
    DWORD imageBytes = stride * height;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + imageBytes;
    bool ok = false;
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD written;
        ok = WriteFile(out, &file, sizeof(file), &written, nullptr)
             && WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr)
             && WriteFile(out, bits, imageBytes, &written, nullptr);
        CloseHandle(out);
    }
    // A bitmap has to be out of the device context before it can be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

// --- The sample product -----------------------------------------------------------------

namespace {
// Goes by window class alone, so hidden windows and those of every running copy are included.
std::vector<HWND> ProductWindows()
{
    std::vector<HWND> windows;
    for (HWND window : TopLevelWindows()) {
        char cls[64] = "";
        if (GetClassNameA(window, cls, sizeof cls) > 0 && strcmp(cls, "velto_class") == 0)
            windows.push_back(window);
    }
    return windows;
}
} // namespace

std::vector<DWORD> ProductProcesses()
{
    std::vector<DWORD> pids;
    for (HWND window : ProductWindows()) {
        DWORD pid = ProcessOfWindow(window);
        // A process with several windows is listed once.
        if (std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
    }
    return pids;
}

// Asks the product to close first and uses force only after 3 seconds. It finds processes by
// window class and then by program name, so it ends every copy it may open, not just those of one
// test.
void EndProductProcesses()
{
    std::vector<HANDLE> processes;
    // The handles are opened before the windows are told to close; afterwards a process might be
    // gone and its id no longer lead to it.
    for (DWORD pid : ProductProcesses())
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid))
            processes.push_back(p);
    for (HWND window : ProductWindows())
        PostMessageW(window, WM_CLOSE, 0, 0);
    for (HANDLE p : processes) {
        if (WaitForSingleObject(p, 3000) != WAIT_OBJECT_0) {
            TerminateProcess(p, 1);
            WaitForSingleObject(p, kGiveUpMs);
        }
        CloseHandle(p);
    }
    // One that was started but has no window yet.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is filled in.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, L"velto.exe") != 0)
            continue;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(p, 1);
            WaitForSingleObject(p, kGiveUpMs);
            CloseHandle(p);
        }
    }
    CloseHandle(snapshot);
}

// Splits at line feeds and drops a carriage return before them: "a\r\nb\n" gives a and b. The
// final line feed adds no empty line, blank lines between others are kept, and an unreadable file
// gives no lines.
std::vector<std::string> ReadLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    std::string bytes;
    if (!ReadBytes(path, &bytes))
        return lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace vt

namespace vt {

// Leaves path alone on failure, which includes a value of another type or one too long for the
// buffer.
bool ReadProductPath(std::wstring* path)
{
    wchar_t text[2048];
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, kProductKey, L"Path", RRF_RT_REG_SZ, nullptr, text, &bytes)
        != ERROR_SUCCESS)
        return false;
    *path = text;
    return true;
}

// A value of another type than REG_DWORD counts as missing.
bool ReadProductFwCheckMode(DWORD* value)
{
    DWORD bytes = sizeof *value;
    return RegGetValueW(HKEY_CURRENT_USER, kProductKey, L"FwCheckMode", RRF_RT_REG_DWORD, nullptr, value, &bytes)
           == ERROR_SUCCESS;
}

// Empty when the user's key has no such text value.
std::wstring ShellFolder(const wchar_t* name)
{
    wchar_t text[1024];
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                     name, RRF_RT_REG_SZ, nullptr, text, &bytes)
        != ERROR_SUCCESS)
        return L"";
    return text;
}

} // namespace vt

namespace vt {

// Confirms each box captioned Install with OK and returns the texts in order, until the process
// ends or the time is up. A process that cannot be opened gives an empty list.
std::vector<std::wstring> AnswerInstallMessages(DWORD pid, DWORD ms)
{
    std::vector<std::wstring> texts;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return texts;
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms;) {
        // The short wait gives the check for the process's end its turn when no box comes.
        if (HWND box = WaitForCaption(pid, L"Install", 50)) {
            texts.push_back(MessageBoxText(box));
            // Waits for the box to disappear, so the next round does not normally meet the same
            // one again.
            AnswerMessageBox(box, IDOK);
        }
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            break;
    }
    CloseHandle(process);
    return texts;
}

} // namespace vt

namespace vt {

// Suspends the process, tests the condition and acts before letting it run on, so the process
// cannot change what was tested in between. act runs at most once, since the first success ends
// the wait.
bool ActWhileFrozen(DWORD pid, const std::function<bool()>& condition, const std::function<void()>& act, DWORD ms)
{
    return WaitUntil([&] {
        std::vector<HANDLE> threads;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return false;
        THREADENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            // The snapshot holds the threads of the whole system, whatever process is named.
            if (entry.th32OwnerProcessID != pid)
                continue;
            if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
                // Only threads that were really suspended are kept, so each suspension is undone
                // by exactly one resume.
                if (SuspendThread(thread) != static_cast<DWORD>(-1))
                    threads.push_back(thread);
                else
                    CloseHandle(thread);
            }
        }
        CloseHandle(snapshot);
        // The condition and act must not wait for an answer from the frozen process, such as that
        // to a sent message.
        bool holds = !threads.empty() && condition();
        if (holds)
            act();
        // Also runs when the condition does not hold: the process has to move on between tries to
        // get there.
        for (HANDLE thread : threads) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
        return holds;
    }, ms);
}

namespace {
// The slot of function in the import address table iat, whose names are in
// names (both relative to base); null when it is not there.
void** FindImportSlot(BYTE* base, DWORD names, DWORD iat, const char* function)
{
    auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + names);
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + iat);
    // The two arrays run in step, the name at one position belonging to the slot at the same
    // position, and a zero entry ends them.
    for (; name->u1.AddressOfData; name++, slot++) {
        // An import by ordinal carries no name to compare.
        if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
            continue;
        auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
        if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
            return reinterpret_cast<void**>(&slot->u1.Function);
    }
    return nullptr;
}
} // namespace

// Finds the slot in the import table of the running program itself. Calls made from DLLs have
// their own tables and are not redirected.
ImportHook::ImportHook(const char* dll, const char* function, void* replacement)
{
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress) {
        // A descriptor without a name ends the list; the search stops at the first slot found.
        for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name && !slot_;
             d++)
            if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) == 0)
                slot_ = FindImportSlot(base, d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk,
                                       d->FirstThunk, function);
    }
    Install(dll, function, replacement);
}

// For a slot the caller has already located; null makes the hook do nothing.
ImportHook::ImportHook(void** slot, const char* dll, const char* function, void* replacement) : slot_(slot)
{
    Install(dll, function, replacement);
}

void ImportHook::Install(const char* dll, const char* function, void* replacement)
{
    if (!slot_)
        return;
    // The library is not freed again, so real_ stays callable.
    if (HMODULE module = LoadLibraryA(dll))
        real_ = reinterpret_cast<void*>(GetProcAddress(module, function));
    if (!real_) {
        // Without a real function to pass calls to, nothing is patched, and the cleared slot tells
        // the destructor there is nothing to undo.
        slot_ = nullptr;
        return;
    }
    DWORD old = 0;
    // Import tables are commonly read-only once loaded, so the slot is opened for the write and
    // its old protection put back.
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    // Keeps what was in the slot rather than real_, so hooks on one slot can be stacked. They must
    // then go in reverse order, or an older value overwrites a newer one.
    previous_ = *slot_;
    *slot_ = replacement;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
}

ImportHook::~ImportHook()
{
    if (!slot_)
        return;
    DWORD old = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    *slot_ = previous_;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
}

} // namespace vt
