// One committed output block of the installer's ceiling per file, for the
// benchmark programs: committed once, released at the end.
#pragma once
#include <windows.h>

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
