// The payload table: the seven product files carried in the image as zlib
// streams, generated at build time by tools/pack_payload.py.
#pragma once

#include <windows.h>
#include <cstdint>

struct PayloadEntry {
    const char* name;              // ASCII file name inside the install folder
    const unsigned char* stream;   // one complete zlib stream, read in place
    uint32_t compressedLength;     // exact stream length in bytes, Adler-32 trailer included
    FILETIME lastWrite;            // the source file's last-write time at build time
    uint32_t size;                 // the file's length after decompression
    uint32_t streamCheck;          // Adler-32 of the compressed stream's own bytes
};

// Extracted in this order, the main program last.
constexpr int kPayloadCount = 7;
extern const PayloadEntry kPayloadTable[kPayloadCount];
// The seven files' sizes added up, in KiB (rounded up).
extern const uint32_t kPayloadSizeKb;
