// operator new, in place of the C++ library's: running out of memory ends the
// program with a message box and exit code 1 right where an allocation fails.
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "fatal.h"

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
    // The program says so as it says everything else (its log, its rules
    // for message boxes); this folder only ends the process.
    NoticeOutOfMemory("Out of memory: the program must end.");
    ExitProcess(1);
}
