// Payload extraction: the seven embedded product files expanded into the
// install folder, each with its release time, retrying and rotating a target
// that is in use.  Failures come back through ExtractError.
#pragma once

#include <windows.h>
#include <cstdint>

#include "payload.h"
#include "text.h"

// Why extraction failed; zero at start, written only by extraction.
enum : uint32_t {
    kExtractNone = 0,
    kExtractFolder = 1,    // the folder cannot be made or is not a folder; detail: the folder
    kExtractFile = 2,      // a file cannot be created or written whole; detail: its full path
    kExtractStream = 3,    // a stream does not decompress, or no buffer; detail: empty
    kExtractCancelled = 4, // the user cancelled; detail: the folder
};

struct ExtractErrorRecord {
    uint32_t kind;
    char detail[kPathUtf8Size]; // UTF-8, terminated
};
extern ExtractErrorRecord ExtractError;

// What extraction asks of the setup dialog between files: step the progress
// bar, let the user act, and say whether to go on (false once cancelled).
class IExtractProgress {
public:
    virtual bool StepProgress() = 0;

protected:
    ~IExtractProgress() = default;
};

// The output block for one decompressed file: a reservation one page larger
// than the maximum, committed as a whole (200 MiB) or not at all.
class TPageBuffer {
public:
    static constexpr uint32_t kMaximum = 0xC800000; // 200 MiB
    static constexpr uint32_t kGrowStep = 0xC800000;

    BYTE* base = nullptr;
    uint32_t committed = 0;
    uint32_t used = 0;

    TPageBuffer() = default;
    TPageBuffer(const TPageBuffer&) = delete;
    TPageBuffer& operator=(const TPageBuffer&) = delete;
    ~TPageBuffer()
    {
        if (base)
            Release();
    }

    // Frees any earlier reservation, reserves kMaximum + 4096 bytes and grows.
    // On a failed reservation every field is zero.
    bool Reserve();
    // Commits the next kGrowStep bytes; false when that would pass kMaximum.
    bool Grow();
    // Returns the whole reservation and zeroes every field.
    void Release();
};

// Writes all seven files into folder (UTF-8).  silent picks the open retries
// per file (10, else 1).  progress is asked before the folder is made, before
// each file and after the last (nine times in all); pass null when silent.
// A folder too long for the longest payload name behind it (a path of at
// most kPathUtf8Size - 1 bytes) is refused with kind 1 before anything is
// made or written.  False when ExtractError says why.
bool ExtractPayload(const char* folder, bool silent, IExtractProgress* progress);

// Writes one file, folder\name, from one zlib stream and stamps it with
// lastWrite.  Tries retries + 1 opens 500 ms apart, then moves a target in
// use aside to ".1" (older generations up to ".10") and opens once more.  On
// failure ExtractError holds kind 3, or kind 2 with the full path (with the
// folder when the joined path would not fit kPathUtf8Size bytes, or nothing
// is moved when a rotation name would not fit).
bool ExtractFile(const char* name, const char* folder, const unsigned char* stream,
                 uint32_t compressedLength, int retries, const FILETIME& lastWrite);
