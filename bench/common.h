// What the benchmark programs share: one committed output block of the
// installer's ceiling per file (committed once, released at the end), and
// zlib's inflate called as the installer calls it.
#pragma once
#include <windows.h>
#include <zlib.h>

#include "payload.h"

constexpr DWORD kBufferSize = 0xC800000; // the installer's ceiling per file

struct Block {
    BYTE* base = static_cast<BYTE*>(VirtualAlloc(nullptr, kBufferSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block()
    {
        if (base)
            VirtualFree(base, 0, MEM_RELEASE);
    }
};

// One inflate call for a whole stream: the inflated length, or -1 when the
// stream does not decompress to its end.
inline long long ZlibInflate(const PayloadEntry& row, BYTE* out, DWORD capacity)
{
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return -1;
    z.next_in = const_cast<Bytef*>(row.stream);
    z.avail_in = row.compressedLength;
    z.next_out = out;
    z.avail_out = capacity;
    int result = inflate(&z, Z_NO_FLUSH);
    inflateEnd(&z);
    return result == Z_STREAM_END ? static_cast<long long>(capacity - z.avail_out) : -1;
}
