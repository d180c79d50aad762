// The guard of a function-local static that is not constant-initialised, in
// place of the C++ library's.  The library's guard waits through the thread
// library and throws on misuse, which would bring both into the image; one
// process-wide critical section, held while an initialiser runs, does the same
// job.  It is re-entrant, so an initialiser may use another such static on the
// same thread.  Byte 0 of the guard is the flag that the compiler's inline
// check reads (the Itanium C++ ABI's guard, as GCC uses it on i686 MinGW).
#include <windows.h>

#include <cstdint>

namespace {
CRITICAL_SECTION staticInitLock;

bool Initialised(const int64_t* guard)
{
    return __atomic_load_n(reinterpret_cast<const char*>(guard), __ATOMIC_ACQUIRE) != 0;
}

// Before any later constructor or WinMain could start a function-local static.
__attribute__((constructor(101))) void InitStaticGuards() { InitializeCriticalSection(&staticInitLock); }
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
