/*
 * Runs a command line under the Win32 debug interface and turns the debug events of the whole
 * process tree into the records of a ProcessTree. RunProcessTree is the loop: it takes events in
 * waits of at most 50 ms, files each under its process id, and between events closes product
 * windows and calls the tick. Paths come from the file handles the events carry, command lines and
 * folders from the memory of the stopped process. Windows delivers debug events to the thread that
 * created the process, so the loop and the tick share the caller's thread.
 */
#include "proctree.h"

#include <winternl.h>

#include <cstdint>
#include <cstring>
#include <map>

namespace vt {

namespace {

// Offsets in a 32-bit process: PEB.ProcessParameters, and in
// RTL_USER_PROCESS_PARAMETERS its Flags, CurrentDirectory.DosPath and
// CommandLine (each a UNICODE_STRING: two 16-bit lengths, then the buffer).
constexpr uintptr_t kPebParameters = 0x10;
constexpr size_t kFlags = 0x08;
constexpr size_t kCurrentFolder = 0x24;
constexpr size_t kCommandLine = 0x40;
constexpr uint32_t kParametersNormalized = 1; // buffers hold addresses, not offsets

// A short read counts as a failure, so callers do not work on a half-filled buffer.
bool ReadRemote(HANDLE process, uintptr_t address, void* out, size_t size)
{
    SIZE_T got = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), out, size, &got) && got == size;
}

// The command line and current folder the process was created with; its
// parent's id.  False while the parameters are not there yet.
bool ReadParameters(HANDLE process, TreeProcess* record)
{
    PROCESS_BASIC_INFORMATION info = {};
    ULONG got = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &info, sizeof info, &got) != 0)
        return false;
    // Written before the checks below, so the parent id is there even when the call returns false
    // and is repeated later.
    record->parentPid = static_cast<DWORD>(info.InheritedFromUniqueProcessId);
    uint32_t parameters = 0;
    if (!ReadRemote(process, reinterpret_cast<uintptr_t>(info.PebBaseAddress) + kPebParameters, &parameters,
                    sizeof parameters)
        || parameters == 0)
        return false;
    // 0x40 + 8 = 72 bytes reach to the end of CommandLine, the last field wanted, so one read
    // covers all three.
    unsigned char block[kCommandLine + 8] = {};
    if (!ReadRemote(process, parameters, block, sizeof block))
        return false;
    uint32_t flags = 0;
    memcpy(&flags, block + kFlags, sizeof flags);
    // Reads one UNICODE_STRING out of the block: its length at +0, its buffer at +4. The capacity
    // at +2 is not needed.
    auto text = [&](size_t offset, std::wstring* out) {
        uint16_t bytes = 0;
        uint32_t buffer = 0;
        memcpy(&bytes, block + offset, sizeof bytes);
        memcpy(&buffer, block + offset + 4, sizeof buffer);
        // Before normalization the buffer field is an offset from the parameter block: 0x498 in a
        // block at 0x110000 means 0x110498.
        if (!(flags & kParametersNormalized))
            buffer += parameters;
        // The length counts bytes without a terminator: 10 bytes are 5 units. An empty string
        // needs no remote read.
        std::wstring value(bytes / 2, L'\0');
        if (bytes && !ReadRemote(process, buffer, value.data(), bytes))
            return false;
        *out = value;
        return true;
    };
    return text(kCommandLine, &record->commandLine) && text(kCurrentFolder, &record->currentFolder);
}

// Empty when there is no handle or no path can be had. The handle stays the caller's to close.
std::wstring PathOfFile(HANDLE file)
{
    if (!file)
        return L"";
    wchar_t path[1024] = {};
    // When the buffer is too small the result is the size needed, so n >= 1024 means that path
    // holds nothing usable.
    DWORD n = GetFinalPathNameByHandleW(file, path, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= 1024)
        return L"";
    std::wstring result = path;
    // Drops the prefix of the long form: \\?\C:\a\b.dll becomes C:\a\b.dll.
    if (result.rfind(L"\\\\?\\", 0) == 0)
        result.erase(0, 4);
    return result;
}

std::wstring FileNameOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

struct WindowSearch {
    DWORD pid;
    const wchar_t* caption;
    const wchar_t* className;
    HWND found;
};

// Returning TRUE goes on to the next window, FALSE ends the enumeration with the match in found.
BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid)
        return TRUE;
    // A search by class also accepts hidden windows; without a class the window has to be visible.
    if (search->className) {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (wcscmp(name, search->className) != 0)
            return TRUE;
    } else if (!IsWindowVisible(window)) {
        return TRUE;
    }
    // For another process's window GetWindowTextW takes the stored caption and sends no message,
    // so a process stopped at a debug event cannot block it.
    if (search->caption) {
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (wcscmp(text, search->caption) != 0)
            return TRUE;
    }
    search->found = window;
    return FALSE;
}

HWND FindWindowOf(DWORD pid, const wchar_t* caption, const wchar_t* className)
{
    WindowSearch search = {pid, caption, className, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

// The pointers lead into processes and go stale when a record is added, so a tick must not keep
// them for its next call.
std::vector<const TreeProcess*> ProcessTree::Named(const std::wstring& fileName) const
{
    std::vector<const TreeProcess*> found;
    for (const TreeProcess& p : processes)
        if (_wcsicmp(FileNameOf(p.image).c_str(), fileName.c_str()) == 0)
            found.push_back(&p);
    return found;
}

HWND FindWindowOfProcess(DWORD pid, const wchar_t* caption)
{
    return FindWindowOf(pid, caption, nullptr);
}

// Returns with started false and no records when the program cannot be created. After a timeout
// the records gathered so far are still returned.
ProcessTree RunProcessTree(const std::wstring& commandLine, const TreeTick& tick, DWORD timeoutMs,
                           const std::wstring& currentFolder)
{
    ProcessTree tree;
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION root = {};
    // DEBUG_PROCESS extends to children and their children, which is how a grandchild's events
    // arrive here.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr,
                        currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &root))
        return tree;
    tree.started = true;
    CloseHandle(root.hThread);

    // Positions rather than pointers, because the vector may move its records as it grows.
    std::map<DWORD, size_t> index;       // pid -> record
    // These handles belong to the debug interface, which closes them after the exit event; closing
    // them here would be a second close.
    std::map<DWORD, HANDLE> live;        // pid -> the system's handle, while it runs
    std::map<DWORD, bool> closePosted;   // product processes already asked to close
    std::map<DWORD, bool> parametersRead;
    // One counter for creations and exits. The first event gets 1, so 0 in a record means it has
    // not happened.
    int order = 0;
    DWORD start = GetTickCount();
    DWORD lastTick = start;
    DWORD giveUpAt = 0;
    // live is also empty before the root's creation event; order == 0 keeps the loop going until
    // then.
    while (live.size() > 0 || order == 0) {
        DWORD now = GetTickCount();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
        // is 512 ms.
        if (!tree.timedOut && now - start >= timeoutMs) {
            tree.timedOut = true;
            // The loop runs on after the termination to collect the exit events, but no longer
            // than kGiveUpMs.
            giveUpAt = now + kGiveUpMs;
            for (auto& [pid, handle] : live)
                TerminateProcess(handle, STILL_ACTIVE);
        }
        if (tree.timedOut && static_cast<int>(now - giveUpAt) >= 0)
            break;
        if (now - lastTick >= 50) {
            lastTick = now;
            // The product stays up until it is closed; close it once it shows.
            for (auto& [pid, handle] : live) {
                const TreeProcess& p = tree.processes[index[pid]];
                // Marked only once a window was found, so a product without one yet is tried again
                // in the next round.
                if (!closePosted[pid] && _wcsicmp(FileNameOf(p.image).c_str(), L"velto.exe") == 0)
                    if (HWND product = FindWindowOf(pid, nullptr, L"velto_class")) {
                        PostMessageW(product, WM_CLOSE, 0, 0);
                        closePosted[pid] = true;
                    }
            }
            if (tick && !tree.timedOut)
                tick(tree);
        }
        DEBUG_EVENT event;
        // The short wait lets the timeout and the tick have their turn even when the tree is
        // silent.
        if (!WaitForDebugEvent(&event, 50))
            continue;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            const CREATE_PROCESS_DEBUG_INFO& info = event.u.CreateProcessInfo;
            TreeProcess record;
            record.pid = event.dwProcessId;
            record.image = PathOfFile(info.hFile);
            record.createdAt = ++order;
            if (info.hFile)
                CloseHandle(info.hFile);
            // Taken before push_back, the size is the position the new record gets.
            index[record.pid] = tree.processes.size();
            live[record.pid] = info.hProcess;
            tree.processes.push_back(record);
            break;
        }
        case LOAD_DLL_DEBUG_EVENT:
            if (index.count(event.dwProcessId))
                tree.processes[index[event.dwProcessId]].dlls.push_back(PathOfFile(event.u.LoadDll.hFile));
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            if (index.count(event.dwProcessId)) {
                TreeProcess& p = tree.processes[index[event.dwProcessId]];
                p.exited = true;
                p.exitCode = event.u.ExitProcess.dwExitCode;
                p.exitedAt = ++order;
            }
            // The handle is invalid once this event is continued. Dropping the last one ends the
            // loop.
            live.erase(event.dwProcessId);
            break;
        case OUTPUT_DEBUG_STRING_EVENT:
            if (index.count(event.dwProcessId) && live.count(event.dwProcessId)) {
                const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
                size_t bytes = info.nDebugStringLength * (info.fUnicode ? 2 : 1);
                std::string text(bytes, '\0');
                SIZE_T got = 0;
                if (bytes && ReadProcessMemory(live[event.dwProcessId], info.lpDebugStringData, text.data(), bytes,
                                               &got)) {
                    text.resize(got);
                    tree.processes[index[event.dwProcessId]].debugLines.push_back(text);
                }
            }
            break;
        case EXCEPTION_DEBUG_EVENT:
            // Windows raises a breakpoint in each debugged process as it starts, which is
            // swallowed here. Other exceptions go on to the program's own handlers.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        }
        // The parameters may not be in place at the creation event yet.
        if (live.count(event.dwProcessId) && !parametersRead[event.dwProcessId])
            parametersRead[event.dwProcessId] =
                ReadParameters(live[event.dwProcessId], &tree.processes[index[event.dwProcessId]]);
        // The process stands still until this call, so its memory must be read before it.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    // The exit event comes before the process object is signalled. This handle came from
    // CreateProcessW and is ours to close.
    WaitForSingleObject(root.hProcess, kGiveUpMs);
    CloseHandle(root.hProcess);
    return tree;
}

} // namespace vt
