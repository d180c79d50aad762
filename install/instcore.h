// Payload extraction: the seven embedded product files expanded into the
// install folder, each with its release time, retrying and rotating a target
// that is in use, the old install whole until the new one is.  Failures come
// back through ExtractError.
#pragma once

#include <windows.h>
#include <cstdint>

#include "payload.h"
#include "text.h"

// Why extraction failed; zero at start, written only by extraction.
enum ExtractErrorKind : uint32_t {
    kExtractNone = 0,
    kExtractFolder = 1,    // the folder cannot be made or is not a folder; detail: the folder
    kExtractFile = 2,      // a file cannot be created, written whole or put in place; detail: its full
                           // path (the folder when the seven do not fit on its volume)
    kExtractStream = 3,    // a stream is damaged or does not decompress, or no buffer; detail: empty
    kExtractCancelled = 4, // the user cancelled; detail: the folder
};

struct ExtractErrorRecord {
    ExtractErrorKind kind;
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

// The one output buffer of an extraction, in bytes: allocated once for the
// seven files, each inflated through it and written out every time it
// fills.  A quarter MiB makes each write large enough that the calls cost
// nothing beside the data (a few hundred for a large product), keeps the
// buffer in the processor's cache between the inflater filling it and the
// write reading it, and adds only 64 pages to what the program holds,
// whatever the size of the files.
inline constexpr uint32_t kExtractBufferSize = 256u << 10;

// Installs the seven files of table (kPayloadCount rows, the build's own
// by default) into folder (UTF-8) so that an update never leaves a broken
// install: every stream is checked against its row's checksum, and the
// output buffer allocated, before the folder is made (kind 3 for either).
// The folder is made with every missing level above it (never the drive or
// share it is on); one that still does not stand as a folder is kind 1 with
// the folder.  The levels this call made are removed again when it fails or
// is cancelled, as far as they are empty: a failed install into a new
// folder leaves none of it behind.  The folder's volume must hold the seven
// new files (the rows' sizes) beside the old ones (else kind 2 with the
// folder), and all seven are written whole under temporary names before any
// is put in place; a file may have any size a row can state.  A stream that
// does not decompress to its end with a good Adler-32 is kind 3, a write
// that fails (a full disk) kind 2 with its target; what was written of it
// goes.  Then each target is replaced by one rename, its old file kept
// aside (as a second name where the volume has them, so that the target is
// never missing) until all seven stand; if one cannot be put in place,
// those already replaced are put back and the failure is reported (kind 2
// with its path).  A target in use is retried (silent: 10 times, else
// once, 500 ms apart), then moved aside to ".1" (older generations up to
// ".10", each scheduled for deletion at restart) when it can be moved; a
// folder at a file's path is kind 2 at once.  A swap that an earlier run
// began is finished first, and its temporary files removed.  progress is
// asked before the folder is made, before each file is written and after
// the last (nine times in all; a cancel leaves the old install as it was);
// pass null when silent.  The streams that lie in this program's own file
// are read from it through views, each page once, and let go behind the
// read, so that the payload does not stay resident; streams elsewhere, or
// all of them when the file cannot be opened or mapped, are read where they
// are.  A folder too long for the longest payload name behind it (a path
// of at most kPathUtf8Size - 1 bytes) is refused with kind 1 before
// anything is made or written.  False when ExtractError says why.
bool ExtractPayload(const char* folder, bool silent, IExtractProgress* progress,
                    const PayloadEntry* table = kPayloadTable);

// The suffixes of this program's own files beside a product file: the new
// file while it is written, the new file once whole, and the old file kept
// aside while the new one stands in its place.  An earlier run's new file
// of the last row says that all its new files were whole.
inline constexpr wchar_t kPartSuffix[] = L".vtsetup-part";
inline constexpr wchar_t kNewSuffix[] = L".vtsetup-new";
inline constexpr wchar_t kOldSuffix[] = L".vtsetup-old";
