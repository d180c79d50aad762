// How the program ends when it must not go on: memory that runs out, an
// exception that nobody catches, and a smashed stack.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "tapp.h"

// Running out of memory ends the program with a message box and exit code 1
// (EndOnFatalError) right where an allocation fails.  The program is built
// without exceptions, so nothing could catch a std::bad_alloc, and the
// library's allocator would bring the whole exception runtime into the image
// for it (about 100 KB with its unwinder and thread library).  The nothrow
// forms end the program too, as the standard ones do under a new-handler
// that ends it.  The library's operator delete frees what these return.
namespace {
void* Allocate(std::size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    void* block = std::malloc(bytes);
    if (!block)
        EndOnFatalError();
    return block;
}
} // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }

// The guard of a function-local static that is not constant-initialised.
// The library's guard waits through the thread library and throws on misuse,
// which would bring both into the image; one process-wide critical section,
// held while an initialiser runs, does the same job.  It is re-entrant, so an
// initialiser may use another such static on the same thread.  Byte 0 of the
// guard is the flag that the compiler's inline check reads.
namespace {
CRITICAL_SECTION staticInitLock;

bool Initialised(const int64_t* guard)
{
    return __atomic_load_n(reinterpret_cast<const char*>(guard), __ATOMIC_ACQUIRE) != 0;
}
} // namespace

extern "C" {
int __cxa_guard_acquire(int64_t* guard)
{
    if (Initialised(guard))
        return 0;
    EnterCriticalSection(&staticInitLock);
    if (Initialised(guard)) {
        LeaveCriticalSection(&staticInitLock);
        return 0;
    }
    return 1;
}

void __cxa_guard_release(int64_t* guard)
{
    __atomic_store_n(reinterpret_cast<char*>(guard), 1, __ATOMIC_RELEASE);
    LeaveCriticalSection(&staticInitLock);
}

void __cxa_guard_abort(int64_t*) { LeaveCriticalSection(&staticInitLock); }
}

// An exception that nobody catches ends the program at once.  The C++
// library's default handler would print the exception's demangled name to a
// console that a GUI program does not have, and its demangler and printf add
// about 80 KB to the image.  Defining the handler here keeps the library's
// copy out of the link.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
} // namespace __gnu_cxx

// The stack protector's guard word and its failure path.  The compiler's own
// runtime seeds the guard from the crypto provider, which loads ADVAPI32 and a
// provider DLL at every start (it doubled the start-up time under Wine); a mix
// of clocks, ids and an address, as Windows compilers seed theirs, is enough
// for a value an attacker cannot know in advance.
// Only compiler-made code refers to these two, so link-time optimisation must
// be told to keep them.
extern "C" {
__attribute__((used, externally_visible)) uintptr_t __stack_chk_guard = 0x2f8b4d17u;

// The stack of the caller is overwritten: nothing in the process can be
// trusted any more, so end it at once without running any handler.
[[noreturn]] __attribute__((used, externally_visible)) void __stack_chk_fail()
{
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}
}

namespace {
// Runs before every other constructor and before WinMain, so no protected
// function is on the stack when the guard changes; unprotected itself, as it
// takes the addresses of locals.
__attribute__((constructor(101), no_stack_protector)) void SeedStackGuard()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    uintptr_t seed = now.dwLowDateTime ^ now.dwHighDateTime;
    seed ^= GetCurrentProcessId() ^ (GetCurrentThreadId() << 16) ^ GetTickCount();
    seed ^= counter.LowPart ^ counter.HighPart;
    seed ^= reinterpret_cast<uintptr_t>(&seed);
    if (seed != 0)
        __stack_chk_guard = seed;
    // Before any constructor or WinMain could start a function-local static.
    InitializeCriticalSection(&staticInitLock);
}
} // namespace
