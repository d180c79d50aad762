// The stack protector's guard word, its seed and its failure path, in place of
// the compiler's runtime (libssp).  That runtime seeds the guard from the
// crypto provider, which loads ADVAPI32 and a provider DLL at every start (it
// doubled the start-up time under Wine); a mix of clocks, ids and an address,
// as Windows compilers seed theirs, is enough for a value an attacker cannot
// know in advance.
#include <windows.h>

#include <cstdint>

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
// Runs before every later constructor and before WinMain, so no protected
// function is on the stack when the guard changes; unprotected itself, as it
// takes the addresses of locals.  Never inlined: link-time optimisation merges
// the constructors of one priority into one function (the static guards' has
// priority 101 too), and this body inlined there would make that function
// protected, checking on return a guard that changed under it.
__attribute__((constructor(101), no_stack_protector, noinline)) void SeedStackGuard()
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
}
} // namespace
