// The real setup.exe updating an old install, run silent.  A small debugger
// stops it at the entry of each file call it makes (CreateFileW, WriteFile,
// SetFileTime, MoveFileExW, CreateHardLinkW, DeleteFileW) and ends it at a
// chosen one: the moments between two file calls of the update are the
// moments where an end can leave the folder in another state, and the test
// ends it at many of them, in every phase.  Also the
// nearly full disk, a damaged stream, and a last file that cannot be put in
// place, each as an administrator's script would see them.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "extract_helpers.h"
#include "setuprun.h"

namespace {

using namespace extract_test;

// The functions the debugger stops at, as this prefix's kernel32 exports
// them (the same addresses in every process: checked before they are used).
const char* const kStops[] = {"CreateFileW", "WriteFile", "SetFileTime", "MoveFileExW", "CreateHardLinkW",
                              "DeleteFileW"};
constexpr int kStopCount = sizeof kStops / sizeof kStops[0];
constexpr int kCreateFile = 0, kWriteFile = 1, kSetFileTime = 2, kMoveFileEx = 3;

struct Call {
    int function;      // index into kStops
    std::wstring path; // the first argument when it is a path, else empty
};

struct DebuggedRun {
    bool started = false;
    bool sameLayout = true; // the stops sit where this process has them
    bool killed = false;
    DWORD exitCode = 0;
    std::vector<Call> calls; // in order, up to the one it was ended at
};

std::wstring ReadRemoteText(HANDLE process, uintptr_t at)
{
    std::wstring text;
    wchar_t unit = 0;
    SIZE_T got = 0;
    while (at && text.size() < 2048
           && ReadProcessMemory(process, reinterpret_cast<void*>(at), &unit, sizeof unit, &got) && got == sizeof unit
           && unit) {
        text += unit;
        at += sizeof unit;
    }
    return text;
}

// Runs commandLine as a debugger and ends the program at the entry of the
// first call for which endAt(number of the call from 1, the call) is true.
// Each stop is an int3 put back over the first byte of the function; a
// call that goes on runs that byte in a single step, after which the int3
// goes back.
DebuggedRun RunStoppingAtFileCalls(const std::wstring& commandLine,
                                   const std::function<bool(size_t, const Call&)>& endAt)
{
    DebuggedRun run;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    uintptr_t address[kStopCount];
    BYTE original[kStopCount];
    for (int i = 0; i < kStopCount; i++) {
        address[i] = reinterpret_cast<uintptr_t>(GetProcAddress(kernel, kStops[i]));
        original[i] = *reinterpret_cast<const BYTE*>(address[i]);
    }
    std::wstring line = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &si,
                        &pi))
        return run;
    run.started = true;
    auto poke = [&](int i, BYTE value) {
        SIZE_T done = 0;
        WriteProcessMemory(pi.hProcess, reinterpret_cast<void*>(address[i]), &value, 1, &done);
        FlushInstructionCache(pi.hProcess, reinterpret_cast<void*>(address[i]), 1);
    };
    std::map<DWORD, HANDLE> threads;
    std::map<DWORD, int> stepping; // thread -> the stop it is stepping over
    bool armed = false;
    for (bool done = false; !done;) {
        DEBUG_EVENT event;
        // The program's own end ends the loop; a limit only guards against a hang.
        if (!WaitForDebugEvent(&event, 120000)) {
            TerminateProcess(pi.hProcess, 0xDEAD);
            ADD_FAILURE() << "no debug event for two minutes";
            break;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            threads[event.dwThreadId] = event.u.CreateProcessInfo.hThread;
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case CREATE_THREAD_DEBUG_EVENT:
            threads[event.dwThreadId] = event.u.CreateThread.hThread;
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exitCode = event.u.ExitProcess.dwExitCode;
            done = true;
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            uintptr_t at = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
            HANDLE thread = threads[event.dwThreadId];
            if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && stepping.count(event.dwThreadId)) {
                poke(stepping[event.dwThreadId], 0xCC);
                stepping.erase(event.dwThreadId);
                break;
            }
            if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
                break;
            }
            int stop = -1;
            for (int i = 0; i < kStopCount; i++)
                if (armed && (at == address[i] || at == address[i] + 1))
                    stop = i;
            if (stop < 0) {
                // The loader's breakpoint: every module of the image is there.
                if (!armed) {
                    for (int i = 0; i < kStopCount; i++) {
                        BYTE there = 0;
                        SIZE_T got = 0;
                        ReadProcessMemory(pi.hProcess, reinterpret_cast<void*>(address[i]), &there, 1, &got);
                        run.sameLayout = run.sameLayout && got == 1 && there == original[i];
                    }
                    if (run.sameLayout)
                        for (int i = 0; i < kStopCount; i++)
                            poke(i, 0xCC);
                    armed = true;
                }
                break;
            }
            CONTEXT context = {};
            context.ContextFlags = CONTEXT_CONTROL;
            GetThreadContext(thread, &context);
            Call call{stop, L""};
            if (stop != kWriteFile && stop != kSetFileTime) {
                DWORD first = 0;
                SIZE_T got = 0;
                ReadProcessMemory(pi.hProcess, reinterpret_cast<void*>(context.Esp + 4), &first, sizeof first, &got);
                call.path = ReadRemoteText(pi.hProcess, first);
            }
            run.calls.push_back(call);
            if (endAt(run.calls.size(), call)) {
                TerminateProcess(pi.hProcess, 0xDEAD);
                run.killed = true;
                break;
            }
            poke(stop, original[stop]);
            context.Eip = static_cast<DWORD>(address[stop]);
            context.EFlags |= 0x100; // one instruction, then the single-step event
            SetThreadContext(thread, &context);
            stepping[event.dwThreadId] = stop;
            break;
        }
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

bool StartsWith(const std::wstring& text, const std::wstring& start)
{
    return text.compare(0, start.size(), start) == 0;
}

class Update : public vt::SetupRun {
protected:
    std::wstring Command() const { return vt::SetupCommand(L"/SILENT /INSTDIR=\"" + install_ + L"\""); }
    // A fresh old install, nothing else in the folder.
    void ResetToOldInstall()
    {
        vt::RemoveTree(install_);
        ASSERT_TRUE(CreateDirectoryW(install_.c_str(), nullptr));
        WriteOldInstall(install_);
    }
    std::wstring install_ = folder_ / L"Velto";
};

// Ends a run after it has looked at what an earlier one left: this
// process's own extraction (the same code), cancelled at its first file.
class CancelAtFirstFile : public IExtractProgress {
public:
    bool StepProgress() override { return ++calls < 2; }
    int calls = 0;
};

// The update is ended at many of its file calls, from its first write to its
// last step in the folder: every call of the first and the last file, and
// one call of each file between, in each of the three phases (writing, the
// swap, removing the old files).  Right after, every file is exactly old or
// exactly new (never missing, never cut), and all seven are old until the
// swap begins.  A next run, ended after it has looked at what the first left
// (a real one for each end in the swap), leaves all seven old when the first
// ended before its seventh new file was whole, else all seven new, and no
// file of its own.
TEST_F(Update, EndedAtItsFileCallsItLeavesTheOldOrTheNewInstallWhole)
{
    ResetToOldInstall();
    DebuggedRun whole = RunStoppingAtFileCalls(Command(), [](size_t, const Call&) { return false; });
    ASSERT_TRUE(whole.started);
    ASSERT_TRUE(whole.sameLayout) << "kernel32 is not where this process has it";
    ASSERT_EQ(0u, whole.exitCode);
    ASSERT_EQ(AllSeven("new"), InstallState(install_));
    EndStartedProduct(1);

    // The phases of the update, by call number (from 1): the first write of a
    // new file; the rename that makes the seventh whole; the first call of
    // the swap (the look at the first target); the first call after the
    // swap; and the last call that names the folder.
    const std::wstring part0 = PathOf(install_, kPayloadTable[0], kPartSuffix);
    const std::wstring partLast = PathOf(install_, kPayloadTable[kPayloadCount - 1], kPartSuffix);
    const std::wstring newLast = PathOf(install_, kPayloadTable[kPayloadCount - 1], kNewSuffix);
    size_t first = 0, whole7 = 0, swapStart = 0, swapEnd = 0, last = 0;
    for (size_t n = 1; n <= whole.calls.size(); n++) {
        const Call& c = whole.calls[n - 1];
        if (!first && c.function == kCreateFile && c.path == part0)
            first = n;
        if (first && c.function == kMoveFileEx && c.path == partLast)
            whole7 = n;
        if (whole7 && !swapStart && n > whole7 && c.path == PathOf(install_, kPayloadTable[0]))
            swapStart = n;
        if (swapStart && c.function == kMoveFileEx && c.path == newLast)
            swapEnd = n + 1;
        if (first && StartsWith(c.path, install_ + L"\\"))
            last = n;
    }
    ASSERT_TRUE(first && whole7 > first && swapStart > whole7 && swapEnd > swapStart && last >= swapEnd);
    // Calls per file in each phase, from the run itself.
    const size_t perWrite = (whole7 + 1 - first) / kPayloadCount;
    const size_t perSwap = (swapEnd - swapStart) / kPayloadCount;
    const size_t perTidy = (last + 1 - swapEnd) / kPayloadCount;
    ASSERT_EQ(whole7 + 1, first + perWrite * kPayloadCount);
    ASSERT_EQ(swapEnd, swapStart + perSwap * kPayloadCount);
    ASSERT_EQ(last + 1, swapEnd + perTidy * kPayloadCount);
    std::vector<size_t> ends;
    for (auto [start, per] : {std::pair{first, perWrite}, {swapStart, perSwap}, {swapEnd, perTidy}})
        for (int file = 0; file < kPayloadCount; file++)
            for (size_t k = 0; k < per; k++)
                if (file == 0 || file == kPayloadCount - 1 || k == per - 1)
                    ends.push_back(start + file * per + k);
    ends.push_back(last + 1);

    for (size_t at : ends) {
        SCOPED_TRACE("ended at call " + std::to_string(at) + " (" + kStops[whole.calls[at - 1].function] + " "
                     + vt::Narrow(whole.calls[at - 1].path) + ")");
        ResetToOldInstall();
        DebuggedRun ended = RunStoppingAtFileCalls(Command(), [&](size_t n, const Call&) { return n == at; });
        ASSERT_TRUE(ended.killed);
        std::vector<std::string> state = InstallState(install_);
        for (const std::string& file : state) {
            EXPECT_TRUE(file == "old" || file == "new") << ::testing::PrintToString(state);
        }
        if (at <= swapStart) {
            EXPECT_EQ(AllSeven("old"), state) << "before the swap";
        }
        if (at > swapStart && at <= swapEnd) {
            DebuggedRun next = RunStoppingAtFileCalls(Command(), [&](size_t, const Call& c) {
                return c.function == kCreateFile && c.path == part0;
            });
            ASSERT_TRUE(next.killed) << "the next run did not come to its first write";
        } else {
            CancelAtFirstFile cancel;
            EXPECT_FALSE(ExtractPayload(vt::Narrow(install_).c_str(), true, &cancel));
            EXPECT_EQ(2, cancel.calls);
        }
        EXPECT_EQ(AllSeven(at <= whole7 ? "old" : "new"), InstallState(install_));
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(install_));
    }
    vt::EndProductProcesses();
}

// Runs the update to its end, answering its message boxes; their texts.
std::vector<std::wstring> RunToTheEnd(vt::Process& setup, const std::wstring& command, DWORD* exitCode)
{
    EXPECT_TRUE(setup.Start(command));
    std::vector<std::wstring> messages = vt::AnswerInstallMessages(setup.Id());
    *exitCode = setup.Wait(vt::kGiveUpMs);
    return messages;
}

// scripts/test mounts a 1 MiB volume as T:: an old install there, and less
// room left than the seven new files need beside it.
TEST_F(Update, ANearlyFullDiskLeavesTheOldInstallAndNamesTheFolder)
{
    ULARGE_INTEGER room;
    if (!GetDiskFreeSpaceExW(L"T:\\", &room, nullptr, nullptr))
        GTEST_SKIP() << "no small volume as T: (it needs the rights to mount one)";
    install_ = L"T:\\velto-update";
    ResetToOldInstall();
    uint64_t needed = 0;
    for (const PayloadEntry& row : kPayloadTable)
        needed += row.size;
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"T:\\", &room, nullptr, nullptr));
    ASSERT_GT(room.QuadPart, needed / 2);
    ASSERT_TRUE(vt::WriteBytes(install_ + L"\\filler", std::string(static_cast<size_t>(room.QuadPart - needed / 2), 'x')));

    DWORD exitCode = 0;
    std::vector<std::wstring> messages = RunToTheEnd(setup_, Command(), &exitCode);
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), exitCode);
    EXPECT_EQ(std::vector<std::wstring>{install_}, messages) << "silent: the detail alone, here the folder";
    EXPECT_EQ(AllSeven("old"), InstallState(install_));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(install_));
    EXPECT_TRUE(Starts().empty());
    vt::RemoveTree(install_);
}

// A copy of setup.exe whose last stream has one byte damaged: nothing of it
// is written, and it says that it is broken.
TEST_F(Update, ADamagedLastStreamWritesNothing)
{
    std::string image;
    ASSERT_TRUE(vt::ReadBytes(VELTO_SETUP_EXE_W, &image));
    const PayloadEntry& row = kPayloadTable[kPayloadCount - 1];
    size_t at = image.find(std::string(reinterpret_cast<const char*>(row.stream), row.compressedLength));
    ASSERT_NE(std::string::npos, at) << "the last stream is not in setup.exe";
    image[at + row.compressedLength / 2] ^= 0x10;
    std::wstring copy = folder_ / L"damaged-setup.exe";
    ASSERT_TRUE(vt::WriteBytes(copy, image));
    ResetToOldInstall();

    DWORD exitCode = 0;
    std::vector<std::wstring> messages =
        RunToTheEnd(setup_, L"\"" + copy + L"\" /SILENT /INSTDIR=\"" + install_ + L"\"", &exitCode);
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), exitCode);
    EXPECT_EQ(std::vector<std::wstring>{L"This installer is broken"}, messages);
    EXPECT_EQ(AllSeven("old"), InstallState(install_));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(install_));
}

// The last file cannot be replaced (held open, not to be moved): the six
// replaced before it go back, and the run names the file.
TEST_F(Update, ALastFileThatCannotBeReplacedLeavesTheOldInstallWhole)
{
    ResetToOldInstall();
    const std::wstring target = PathOf(install_, kPayloadTable[kPayloadCount - 1]);
    DWORD exitCode = 0;
    std::vector<std::wstring> messages;
    {
        vt::FileHolder holder(target, 0);
        ASSERT_TRUE(holder.Held());
        messages = RunToTheEnd(setup_, Command(), &exitCode);
    }
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), exitCode);
    EXPECT_EQ(std::vector<std::wstring>{target}, messages);
    EXPECT_EQ(AllSeven("old"), InstallState(install_));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(install_));
    EXPECT_TRUE(Starts().empty());
}

} // namespace
