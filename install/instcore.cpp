#include "instcore.h"

#include <zlib.h>

#include <cstring>
#include <cwchar>

#include "files.h"
#include "handles.h"

ExtractErrorRecord ExtractError = {};

namespace {
constexpr DWORD kOpenRetryWaitMs = 500; // no messages are dispatched while waiting
constexpr int kRotations = 10;          // a locked file moves to .1; .1 to .9 move up, .10 goes

// Rotation names are the target's UTF-16 path plus ".1" to ".10".  The
// target's UTF-8 path fits kPathUtf8Size, and UTF-8 never takes fewer bytes
// than UTF-16 takes units, so this holds every name of such a path.
constexpr int kRotationSuffixUnits = 3; // ".10"
constexpr int kRotationNameSize = kPathUtf8Size + kRotationSuffixUnits;

// Stores the record; a detail longer than the field is cut at a UTF-8
// character boundary rather than in the middle of a sequence.
void SetExtractError(uint32_t kind, const char* detail)
{
    ExtractError.kind = kind;
    CopyBoundedUtf8(ExtractError.detail, detail ? detail : "", kPathUtf8Size);
}

TFileHandle OpenTarget(const wchar_t* path)
{
    return TFileHandle(
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// path itself for generation 0, else path + "." + generation.  False when
// the name does not fit whole: a cut name is another file (at worst the
// target itself).
bool RotationName(wchar_t* name, const wchar_t* path, int pathUnits, int generation)
{
    int n = generation == 0 ? FormatBoundedW(name, kRotationNameSize, L"%s", path)
                            : FormatBoundedW(name, kRotationNameSize, L"%s.%d", path, generation);
    int expected = pathUnits + (generation == 0 ? 0 : generation < 10 ? 2 : 3);
    return n == expected;
}

// Moves path.9 to path.10 (replacing it), ... path to path.1, and schedules
// each moved name for deletion at restart.  Failed moves are ignored: this
// only makes room for one more open attempt.  False, having moved nothing,
// when a name would not fit.
bool RotateTarget(const wchar_t* path)
{
    size_t units = wcslen(path);
    if (units + kRotationSuffixUnits >= static_cast<size_t>(kRotationNameSize))
        return false;
    int pathUnits = static_cast<int>(units);
    for (int i = kRotations - 1; i >= 0; i--) {
        wchar_t from[kRotationNameSize];
        wchar_t to[kRotationNameSize];
        if (!RotationName(from, path, pathUnits, i) || !RotationName(to, path, pathUnits, i + 1))
            return false;
        if (GetFileAttributesW(from) != INVALID_FILE_ATTRIBUTES
            && MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING))
            MoveFileExW(to, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    return true;
}

// The folder is refused up front when the longest name of the payload would
// not fit behind it, so that no install stops half-way for a long path.
bool FolderHoldsEveryPayloadName(const char* folder)
{
    const char* longest = "";
    for (const PayloadEntry& row : kPayloadTable)
        if (strlen(row.name) > strlen(longest))
            longest = row.name;
    char probe[kPathUtf8Size];
    return JoinPath(probe, folder, longest, kPathUtf8Size) >= 0;
}

// One inflate call straight into the committed block; only a complete stream
// with a good Adler-32 counts.
bool Decompress(const unsigned char* stream, uint32_t compressedLength, TPageBuffer& out)
{
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(stream);
    z.avail_in = compressedLength;
    z.next_out = out.base;
    z.avail_out = out.committed;
    int result = out.base ? inflate(&z, Z_NO_FLUSH) : Z_BUF_ERROR;
    inflateEnd(&z);
    if (result != Z_STREAM_END)
        return false;
    out.used = out.committed - z.avail_out;
    return true;
}
} // namespace

bool TPageBuffer::Reserve()
{
    if (base)
        Release();
    base = static_cast<BYTE*>(VirtualAlloc(nullptr, kMaximum + 4096, MEM_RESERVE, PAGE_READWRITE));
    if (!base) {
        committed = used = 0;
        return false;
    }
    return Grow();
}

bool TPageBuffer::Grow()
{
    if (!base || static_cast<uint64_t>(committed) + kGrowStep > kMaximum)
        return false;
    if (!VirtualAlloc(base + committed, kGrowStep, MEM_COMMIT, PAGE_READWRITE))
        return false;
    committed += kGrowStep;
    return true;
}

void TPageBuffer::Release()
{
    if (base)
        VirtualFree(base, 0, MEM_RELEASE);
    base = nullptr;
    committed = used = 0;
}

bool ExtractFile(const char* name, const char* folder, const unsigned char* stream,
                 uint32_t compressedLength, int retries, const FILETIME& lastWrite)
{
    char path[kPathUtf8Size];
    if (JoinPath(path, folder ? folder : "", name, kPathUtf8Size) < 0) {
        SetExtractError(kExtractFile, folder);
        return false;
    }
    TPageBuffer buffer;
    buffer.Reserve();

    // Decompress first: a damaged stream must not touch the old file.
    if (!Decompress(stream, compressedLength, buffer)) {
        SetExtractError(kExtractStream, "");
        return false;
    }

    WideArg widePath(path);
    const wchar_t* target = widePath.Text();
    TFileHandle file;
    for (int left = retries;;) {
        file = OpenTarget(target);
        if (file)
            break;
        Sleep(kOpenRetryWaitMs);
        if (--left < 0)
            break;
    }
    if (!file) {
        if (!RotateTarget(target)) {
            SetExtractError(kExtractFile, path);
            return false;
        }
        file = OpenTarget(target);
        if (!file) {
            DebugPrintW(L"dst(%s) open err(%x)\n", target, GetLastError());
            SetExtractError(kExtractFile, path);
            return false;
        }
    }

    DWORD written = 0;
    bool wrote = WriteFile(file.Get(), buffer.base, buffer.used, &written, nullptr) && written == buffer.used;
    // Only a whole file carries the release time; a partial one is removed so
    // that nobody mistakes it for a good copy.
    if (wrote)
        SetFileTime(file.Get(), nullptr, nullptr, &lastWrite);
    file.Reset();
    if (!wrote) {
        DeleteFileW(target);
        SetExtractError(kExtractFile, path);
    }
    return wrote;
}

bool ExtractPayload(const char* folder, bool silent, IExtractProgress* progress)
{
    if (progress && !progress->StepProgress()) {
        SetExtractError(kExtractCancelled, folder);
        return false;
    }
    if (!FolderHoldsEveryPayloadName(folder ? folder : "")) {
        SetExtractError(kExtractFolder, folder);
        return false;
    }
    Utf8CreateFolder(folder); // an existing folder is fine
    DWORD attributes = Utf8FileAttributes(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetExtractError(kExtractFolder, folder);
        return false;
    }

    int retries = silent ? 10 : 1;
    for (const PayloadEntry& row : kPayloadTable) {
        if (progress && !progress->StepProgress()) {
            SetExtractError(kExtractCancelled, folder);
            return false;
        }
        if (!ExtractFile(row.name, folder, row.stream, row.compressedLength, retries, row.lastWrite))
            return false;
    }
    if (progress && !progress->StepProgress()) {
        SetExtractError(kExtractCancelled, folder);
        return false;
    }
    return true;
}
