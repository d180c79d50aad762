// Where setup.exe starts, in place of the C runtime's start-up code.
//
// The program needs of its start-up only what is here: the static
// constructors (the stack guard's seed among them), WinMain's arguments and
// the exit code.  The runtime's start-up also brings argument globbing, the
// thread-local-storage callbacks, the pseudo-relocation fixer, the math error
// hooks, the exit-time machinery and their imports, about 7 KB, all unused
// here: there is no main(), no thread-local data and no data imported from a
// DLL by address.  The C library (msvcrt) initialises itself when it is
// loaded, so its functions work without it.
#include <windows.h>

#include <cstdlib>

#include "cmdargs.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

// What the static constructors register to run at exit (the destructors of
// static objects), run in the reverse order, as exit() runs them, once
// WinMain has returned.  The C library's atexit is only its import: the
// runtime's start-up code defines the function that registers, and that
// code is not linked.
namespace {
struct ExitHandler {
    void (*run)();
    ExitHandler* next;
};
ExitHandler* exitHandlers;
} // namespace

extern "C" int atexit(void (*run)())
{
    auto* handler = static_cast<ExitHandler*>(malloc(sizeof(ExitHandler)));
    if (!handler)
        return -1;
    handler->run = run;
    handler->next = __atomic_load_n(&exitHandlers, __ATOMIC_ACQUIRE);
    while (!__atomic_compare_exchange_n(&exitHandlers, &handler->next, handler, true, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
    }
    return 0;
}

// The linker's list of static constructors (see the link script): -1, the
// constructors, 0.  Higher priorities come later in the list and run first.
extern "C" void (*__CTOR_LIST__[])();

// The Windows ABI keeps the stack 4-byte aligned at the entry; the code
// after it expects 16.  Unprotected: the constructors it runs change the
// stack guard.
extern "C" __attribute__((noreturn, used, externally_visible, force_align_arg_pointer, no_stack_protector))
void WinMainCRTStartup()
{
    int count = 0;
    while (__CTOR_LIST__[count + 1])
        count++;
    for (int i = count; i >= 1; i--)
        __CTOR_LIST__[i]();

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    int code = WinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr, SkipProgramName(GetCommandLineA()), show);
    for (ExitHandler* handler = __atomic_exchange_n(&exitHandlers, nullptr, __ATOMIC_ACQ_REL); handler;
         handler = handler->next)
        handler->run();
    ExitProcess(code);
}
