#include "startup.h"

#include <ntsecapi.h>

#include <cwchar>

#include "cmdargs.h"
#include "cmdline.h"
#include "elevate.h"
#include "exitcodes.h"
#include "files.h"
#include "handles.h"
#include "instapp.h"
#include "log.h"

namespace {

constexpr int kCleanupPasses = 100;
constexpr DWORD kCleanupPauseMs = 500;

// The program's own folder, computed once; empty when it cannot be read.
const wchar_t* ProgramFolder()
{
    static wchar_t folder[kPathWideSize];
    [[maybe_unused]] static const bool known = [] {
        wchar_t self[kPathWideSize];
        DWORD n = GetModuleFileNameW(nullptr, self, kPathWideSize);
        if (n == 0 || n >= static_cast<DWORD>(kPathWideSize) || !ParentFolderW(self, folder)) {
            folder[0] = L'\0';
            return false;
        }
        return true;
    }();
    return folder;
}

// The moved copy learns where the user's start came from: the marker with
// "=", the program's folder, a bar and the folder the user started in, at
// the end of its line (kHandOverW).  No quotation mark, so that an unclosed
// one of the user's stays unclosed.
const wchar_t* const kHandOverMarker = kHandOverW.text + 1;

// Where this start came from; see StartFolder.
struct StartOrigin {
    wchar_t programFolder[kPathWideSize];
    wchar_t startFolder[kPathWideSize];
};

// Read on the main thread only, so a flag is guard enough.
StartOrigin origin;
bool originKnown = false;

const StartOrigin& Origin()
{
    if (!originKnown && !ReadHandedOverFolders(GetCommandLineW(), origin.programFolder, origin.startFolder)) {
        CopyBoundedW(origin.programFolder, ProgramFolder(), kPathWideSize);
        if (GetCurrentDirectoryW(kPathWideSize, origin.startFolder) - 1 >= kPathWideSize - 1u)
            origin.startFolder[0] = L'\0';
    }
    originKnown = true;
    return origin;
}

// Removes the copy and its folder.  The copy's file stays in use while an
// elevated copy started from it still runs, so the removal is retried.
void RemoveRelocation(const wchar_t* copyPath, const wchar_t* folder, int passes)
{
    for (int pass = 0; pass < passes; pass++) {
        if (copyPath[0] && GetFileAttributesW(copyPath) != INVALID_FILE_ATTRIBUTES)
            DeleteFileW(copyPath);
        if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
            return;
        bool removed = RemoveDirectoryW(folder);
        if (pass + 1 < passes) {
            if (!removed)
                DebugPrint("temporary copy still held after pass %d\n", pass + 1);
            Sleep(kCleanupPauseMs);
        }
    }
}

// The new folder and the copy in it, removed in one pass when the relocation
// fails before the copy runs.
class TRelocationLeftovers {
public:
    TRelocationLeftovers(const wchar_t* folder, const wchar_t* copyPath) : folder_(folder), copyPath_(copyPath) {}
    ~TRelocationLeftovers()
    {
        if (armed_)
            RemoveRelocation(copyPath_, folder_, 1);
    }
    TRelocationLeftovers(const TRelocationLeftovers&) = delete;
    TRelocationLeftovers& operator=(const TRelocationLeftovers&) = delete;
    void Disarm() { armed_ = false; }

private:
    const wchar_t* folder_;
    const wchar_t* copyPath_;
    bool armed_ = true;
};

} // namespace

SetDefaultDllDirectoriesFn FindSetDefaultDllDirectories()
{
    // Looked up, not imported, so that systems without it still start.
    static const SetDefaultDllDirectoriesFn found = []() -> SetDefaultDllDirectoriesFn {
        HMODULE kernel = GetModuleHandleA("kernel32");
        if (!kernel)
            return nullptr;
        return reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    }();
    return found;
}

const wchar_t* SystemFolder()
{
    static wchar_t folder[kPathWideSize];
    [[maybe_unused]] static const bool known = [] {
        UINT n = GetSystemDirectoryW(folder, kPathWideSize);
        if (n == 0 || n >= static_cast<UINT>(kPathWideSize)) {
            folder[0] = L'\0';
            return false;
        }
        return true;
    }();
    return folder;
}

HMODULE LoadSystemLibrary(const wchar_t* name)
{
    const wchar_t* system = SystemFolder();
    if (!system[0])
        return nullptr;
    wchar_t path[kPathWideSize];
    if (JoinPathW(path, system, name, kPathWideSize) < 0)
        return nullptr;
    return LoadLibraryW(path);
}

bool NarrowLibrarySearch(SetDefaultDllDirectoriesFn setDefault)
{
    // The folder the user started in, kept before it is left: a relative
    // folder of the command line or the registry means one in it.
    StartFolder();
    // The empty text takes the current folder out of the search order.
    SetDllDirectoryA("");
    // Leave the folder we were started in (often a downloads folder), so that
    // nothing later resolves a relative name against it.
    if (const wchar_t* folder = ProgramFolder(); folder[0])
        SetCurrentDirectoryW(folder);
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return true;
    // Without the restriction the program's folder stays in the search, and a
    // planted DLL of one of these names would be loaded by the system's own
    // libraries later on.  Loaded now from the system folder, they are found
    // loaded instead.  Missing ones do not matter.
    static const wchar_t* const kPreloads[] = {L"iertutil.dll", L"cryptbase.dll", L"urlmon.dll", L"cscapi.dll"};
    for (const wchar_t* name : kPreloads)
        LoadSystemLibrary(name);
    return false;
}

bool NeedsRelocation(const wchar_t* commandLine)
{
    return !wcsstr(commandLine, kTempDirMarkerW.text) && !FindRunAsOption(commandLine);
}

const wchar_t* CommandLineArguments(const wchar_t* commandLine)
{
    return SkipProgramName(commandLine);
}

int BuildRelocatedCommandLine(wchar_t* dst, int size, const wchar_t* copyPath, const wchar_t* commandLine,
                              const wchar_t* programFolder, const wchar_t* startFolder)
{
    if (size < 1)
        return -1;
    dst[0] = L'\0';
    // The arguments go on as written: splitting and joining them again would
    // drop the quotation marks that hold a folder with blanks together.
    const wchar_t* arguments = CommandLineArguments(commandLine);
    int length = 0;
    bool fits = AppendWholeW(dst, &length, size, L"\"") && AppendWholeW(dst, &length, size, copyPath)
                && AppendWholeW(dst, &length, size, L"\"");
    if (fits && *arguments)
        fits = AppendWholeW(dst, &length, size, L" ") && AppendWholeW(dst, &length, size, arguments);
    fits = fits && AppendWholeW(dst, &length, size, kHandOverW.text) && AppendWholeW(dst, &length, size, programFolder)
           && AppendWholeW(dst, &length, size, kHandOverSeparatorText) && AppendWholeW(dst, &length, size, startFolder);
    if (!fits) {
        dst[0] = L'\0';
        return -1;
    }
    return length;
}

bool ReadHandedOverFolders(const wchar_t* commandLine, wchar_t* programFolder, wchar_t* startFolder)
{
    const wchar_t* p = wcsstr(commandLine, kHandOverMarker);
    if (!p)
        return false;
    wchar_t* out = programFolder;
    int n = 0;
    for (p += wcslen(kHandOverMarker); *p; p++) {
        if (*p == kHandOverSeparator && out == programFolder && n > 0) {
            out[n] = L'\0';
            out = startFolder;
            n = 0;
        } else if (n < kPathWideSize - 1) {
            out[n++] = *p;
        } else {
            return false;
        }
    }
    out[n] = L'\0';
    return out == startFolder;
}

const wchar_t* StartFolder()
{
    return Origin().startFolder;
}

const wchar_t* SetupProgramFolder()
{
    return Origin().programFolder;
}

bool DrawSystemRandom(uint64_t* value)
{
    return RtlGenRandom(value, sizeof *value) != FALSE;
}

int CreateRelocationFolder(const wchar_t* parent, wchar_t* folder, int size, RandomDrawFn draw)
{
    for (int attempt = 0; attempt < kRelocationFolderAttempts; attempt++) {
        uint64_t value = 0;
        if (!draw(&value))
            break;
        wchar_t name[32];
        FormatWholeW(name, 32, L"vtinst-%llx", value);
        int length = JoinPathW(folder, parent, name, size);
        if (length < 0)
            return -1;
        if (CreateDirectoryW(folder, nullptr))
            return length;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (size >= 1)
        folder[0] = L'\0';
    return -1;
}

int RelaunchFromTemp()
{
    wchar_t temp[kPathWideSize] = {};
    wchar_t folder[kPathWideSize] = {};
    wchar_t self[kPathWideSize] = {};
    wchar_t copyPath[kPathWideSize] = {};
    wchar_t commandLine[kCmdLineWideSize] = {};

    DWORD n = GetTempPathW(kPathWideSize, temp);
    if (n == 0 || n >= static_cast<DWORD>(kPathWideSize))
        return kExitRelocationFailed;
    if (CreateRelocationFolder(temp, folder, kPathWideSize, DrawSystemRandom) < 0)
        return kExitRelocationFailed;
    TRelocationLeftovers leftovers(folder, copyPath);

    n = GetModuleFileNameW(nullptr, self, kPathWideSize);
    if (n == 0 || n >= static_cast<DWORD>(kPathWideSize))
        return kExitRelocationFailed;
    const wchar_t* slash = wcsrchr(self, L'\\');
    if (!slash)
        return kExitRelocationFailed;
    if (JoinPathW(copyPath, folder, slash + 1, kPathWideSize) < 0)
        return kExitRelocationFailed;
    if (!CopyFileW(self, copyPath, TRUE))
        return kExitRelocationFailed;
    // Should this process be killed while the copy runs, or the copy outlive
    // the clean-up passes, the next restart removes both.  The names are
    // fresh, so nothing else can stand there by then.
    MoveFileExW(copyPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (BuildRelocatedCommandLine(commandLine, kCmdLineWideSize, copyPath, GetCommandLineW(), SetupProgramFolder(),
                                  StartFolder())
        < 0)
        return kExitRelocationFailed;

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    TProcessHandles copy;
    if (!CreateProcessW(copyPath, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, copy.Out()))
        return kExitRelocationFailed;
    leftovers.Disarm();

    WaitForSingleObject(copy.Process(), INFINITE);
    DWORD code = 0;
    // Deployment tools read the outcome of the install from this process.
    int result = GetExitCodeProcess(copy.Process(), &code) ? static_cast<int>(code) : kExitRelocationFailed;
    copy.Reset();

    RemoveRelocation(copyPath, folder, kCleanupPasses);
    return result;
}

int RunSetup(HINSTANCE instance, LPSTR commandLine, int show)
{
    TInstApp app(instance, commandLine, show);
    int code = app.RunLoop();
    LogExit(code);
    return code;
}

int StartSetup(HINSTANCE instance, LPSTR commandLine, int show, SetDefaultDllDirectoriesFn setDefault)
{
    // Where the search cannot be restricted, the program's folder (often a
    // downloads folder full of strangers' DLLs) must not be where it runs.
    if (!NarrowLibrarySearch(setDefault) && NeedsRelocation(GetCommandLineW()))
        return RelaunchFromTemp();
    return RunSetup(instance, commandLine, show);
}
