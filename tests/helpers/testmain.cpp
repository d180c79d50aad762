// The test programs' own main.
//
// 32-bit Wine 8 can crash while a process ends if a thread the process has
// started has not begun running yet.  GoogleTest starts such a thread the
// first time a thread touches its per-thread state (a SCOPED_TRACE, a
// failure, a skip): a helper that waits for that thread to end.  So this main
// starts the main thread's helper before any test runs and waits until it
// runs, and before returning it waits again for any thread still starting.
//
// A thread counts as running once the loader has called the image's TLS
// callback on it: by then it executes Windows code of its own.
//
// A program whose tests ask for a Linux locale this machine lacks would run in
// another locale and fail for the wrong reason; scripts/wine-exec finds that
// out, and the program then runs nothing and ends with kSkipped, which CTest
// reports as skipped.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The ids of the threads that have begun running, in the order they began.
// Test programs start a handful of threads; more than this and the waits
// below give up on the extra ones (reported, never hidden).
constexpr int kMaxStarted = 1024;
std::atomic<DWORD> g_started[kMaxStarted];
std::atomic<int> g_startedCount{0};

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID)
{
    if (reason != DLL_THREAD_ATTACH)
        return;
    const int slot = g_startedCount.fetch_add(1);
    if (slot < kMaxStarted)
        g_started[slot].store(GetCurrentThreadId());
}

bool HasStarted(DWORD id)
{
    const int count = g_startedCount.load();
    for (int i = 0; i < count && i < kMaxStarted; ++i) {
        if (g_started[i].load() == id)
            return true;
    }
    return false;
}

struct Snapshot {
    HANDLE handle;
    Snapshot() : handle(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0)) {}
    ~Snapshot()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
};

// The number of this process's threads, besides the main one, that exist and
// have not begun running; -1 when the system cannot list them.
int ThreadsNotYetRunning(DWORD mainThread)
{
    Snapshot snap;
    if (snap.handle == INVALID_HANDLE_VALUE)
        return -1;
    const DWORD self = GetCurrentProcessId();
    int pending = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snap.handle, &entry); more; more = Thread32Next(snap.handle, &entry)) {
        if (entry.th32OwnerProcessID == self && entry.th32ThreadID != mainThread && !HasStarted(entry.th32ThreadID))
            ++pending;
        entry.dwSize = sizeof(entry);
    }
    return pending;
}

// Only a give-up, generous for a machine whose every core is busy.
constexpr DWORD kThreadStartGiveUpMs = 120000;

// Waits until every thread of the process runs.  A wait that gives up is said
// on stderr, so a later crash at the end has its explanation beside it.
void WaitForThreadsToRun(const char* when)
{
    const DWORD mainThread = GetCurrentThreadId();
    const ULONGLONG deadline = GetTickCount64() + kThreadStartGiveUpMs;
    int pending;
    while ((pending = ThreadsNotYetRunning(mainThread)) > 0) {
        if (GetTickCount64() > deadline) {
            fprintf(stderr, "test main: %d thread(s) still not running %s after %lu s\n", pending, when,
                    kThreadStartGiveUpMs / 1000);
            return;
        }
        Sleep(1);
    }
    if (pending < 0)
        fprintf(stderr, "test main: cannot list this process's threads (error %lu) %s\n", GetLastError(), when);
}

} // namespace

// The loader calls every callback listed between the C runtime's .CRT$XLA and
// .CRT$XLZ markers on each thread's start and end.
extern "C" __attribute__((section(".CRT$XLV"), used)) const PIMAGE_TLS_CALLBACK velto_test_thread_callback =
    OnThreadEvent;

// The exit code that CTest takes for "skipped" (velto_add_gtest sets it).
constexpr int kSkipped = 77;

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    char missing[128];
    const DWORD n = GetEnvironmentVariableA("VELTO_MISSING_LOCALE", missing, sizeof(missing));
    if (n > 0 && n < sizeof(missing) && !GTEST_FLAG_GET(list_tests)) {
        char base[128];
        strcpy(base, missing);
        if (char* dot = strchr(base, '.'))
            *dot = 0;
        printf("These tests need the Linux locale %s, which this machine lacks, so none ran.\n"
               "As root, run: localedef -i %s -f UTF-8 %s   (scripts/bootstrap does it)\n",
               missing, base, missing);
        fflush(stdout);
        return kSkipped;
    }
    {
        // The first use of GoogleTest's per-thread state on this thread
        // starts its helper thread.
        SCOPED_TRACE("starting GoogleTest's thread helper");
    }
    WaitForThreadsToRun("before the tests");
    const int result = RUN_ALL_TESTS();
    WaitForThreadsToRun("after the tests");
    return result;
}
