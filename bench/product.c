/* The product of the benchmark's reference payload: a Windows program that
 * ends at once with exit code 0, so that the install's last step (starting
 * velto.exe) starts a real process for setup.exe and the peer alike.  No C
 * runtime: the entry point is this function.  bench/make_reference_payload.py
 * puts its image at the front of velto.exe and its filler after it, where
 * Windows and Wine ignore it, so the file keeps its size and compression
 * ratio.  bench/run builds it with the cross compiler:
 *   i686-w64-mingw32-gcc -Os -s -nostdlib -mwindows -Wl,--no-insert-timestamp
 *       -Wl,-e,_ProductEntry@0 -o product.exe bench/product.c -lkernel32
 * (no time stamp in the header, so the same compiler gives the same bytes). */
#include <windows.h>

void __stdcall ProductEntry(void)
{
    ExitProcess(0);
}
