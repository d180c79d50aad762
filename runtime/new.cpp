// operator new, in place of the C++ library's: running out of memory ends the
// program with a message box and exit code 1 right where an allocation fails.
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "fatal.h"
#include "log.h"

// The program is built without exceptions, so nothing could catch a
// std::bad_alloc, and the library's allocator would bring the whole exception
// runtime into the image for it (about 100 KB with its unwinder and thread
// library).  The nothrow forms end the program too, as the standard ones do
// under a new-handler that ends it.  The library's operator delete frees what
// these return.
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

void EndOnFatalError()
{
    // A system-modal box needs no owner and little memory, and the log lines
    // none.  The log (support/log.h) is the one thing of the program this
    // folder uses: the end is logged and obeys /SUPPRESSMSGBOXES as every
    // other end does.
    const char text[] = "Out of memory: the program must end.";
    Log("message: %s", text);
    if (MessageBoxes())
        MessageBoxA(nullptr, text, "Install", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    Log("exit 1: out of memory");
    ExitProcess(1);
}
