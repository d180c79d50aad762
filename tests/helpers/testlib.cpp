#include "testlib.h"

#include <atomic>
#include <cwchar>

namespace vt {

std::wstring Widen(const std::string& utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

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
    std::wstring base = std::wstring(temp, n) + L"velto-tests";
    CreateDirectoryW(base.c_str(), nullptr);
    path_ = base + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-"
            + std::to_wstring(counter++);
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

TestFolder::~TestFolder()
{
    RemoveTree(path_);
}

void RemoveTree(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L".."))
                RemoveTree(path + L"\\" + found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ReadBytes(const std::wstring& path, std::string* out)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x40000000;
    if (ok) {
        out->resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = out->empty() || (ReadFile(file, out->data(), static_cast<DWORD>(out->size()), &got, nullptr)
                              && got == out->size());
    }
    CloseHandle(file);
    return ok;
}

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

FILETIME LastWriteTime(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return FILETIME{0, 0};
    return data.ftLastWriteTime;
}

bool SetLastWriteTime(const std::wstring& path, FILETIME time)
{
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    return ok;
}

uint64_t AsUint64(FILETIME t)
{
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

Process::Process(Process&& other) noexcept : info_(other.info_)
{
    other.info_ = {};
}

Process& Process::operator=(Process&& other) noexcept
{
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

bool Process::Start(const std::wstring& commandLine, const std::wstring& currentFolder)
{
    Kill();
    std::wstring cmd = commandLine; // CreateProcessW may write into it
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          currentFolder.empty() ? nullptr : currentFolder.c_str(), &si, &info_);
}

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
        WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
    info_ = {};
}

FileHolder::FileHolder(const std::wstring& path, DWORD shareMode, DWORD holdMs)
{
    static std::atomic<int> counter{0};
    std::wstring eventName = L"velto-holdfile-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                             + std::to_wstring(counter++);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    std::wstring cmd = L"\"" VELTO_TEST_BIN_W L"\\holdfile.exe\" \"" + path + L"\" " + std::to_wstring(shareMode)
                       + L" " + std::to_wstring(holdMs) + L" " + eventName;
    if (ready && process_.Start(cmd)) {
        HANDLE waits[2] = {ready, process_.Handle()};
        held_ = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
    }
    if (ready)
        CloseHandle(ready);
}

DebugRun RunCapturingDebugOutput(const std::wstring& commandLine, DWORD timeoutMs)
{
    DebugRun run;
    std::wstring cmd = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &si, &pi))
        return run;
    run.started = true;
    DWORD deadline = GetTickCount() + timeoutMs;
    for (bool done = false; !done;) {
        DEBUG_EVENT event;
        DWORD left = deadline - GetTickCount();
        if (static_cast<int>(left) <= 0 || !WaitForDebugEvent(&event, left)) {
            TerminateProcess(pi.hProcess, 1);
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
            raw.resize(got);
            if (line.unicode) {
                line.wide.assign(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / 2);
                while (!line.wide.empty() && line.wide.back() == L'\0')
                    line.wide.pop_back();
            } else {
                while (!raw.empty() && raw.back() == '\0')
                    raw.pop_back();
                line.bytes = raw;
                line.wide = Widen(raw);
            }
            run.lines.push_back(std::move(line));
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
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
            done = true;
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

namespace {
struct CaptionSearch {
    DWORD pid;
    const wchar_t* caption;
    HWND window;
};

BOOL CALLBACK FindCaptionOfProcess(HWND window, LPARAM param)
{
    CaptionSearch* f = reinterpret_cast<CaptionSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t caption[256] = L"";
    GetWindowTextW(window, caption, 256);
    if (pid == f->pid && IsWindowVisible(window) && wcscmp(caption, f->caption) == 0) {
        f->window = window;
        return FALSE;
    }
    return TRUE;
}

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

HWND WaitForCaption(DWORD pid, const wchar_t* caption, DWORD ms)
{
    CaptionSearch f = {pid, caption, nullptr};
    for (DWORD start = GetTickCount(); !f.window && GetTickCount() - start < ms; Sleep(50))
        EnumWindows(FindCaptionOfProcess, reinterpret_cast<LPARAM>(&f));
    return f.window;
}

std::wstring MessageBoxText(HWND box)
{
    std::wstring text;
    EnumChildWindows(box, LongestStatic, reinterpret_cast<LPARAM>(&text));
    return text;
}

const wchar_t kProductKey[] = L"software\\Vandrel\\Velto";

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
    return SetProductValue(L"Path", REG_SZ, path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

bool SetProductFwCheckMode(DWORD value)
{
    return SetProductValue(L"FwCheckMode", REG_DWORD, &value, sizeof value);
}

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
