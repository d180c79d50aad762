#include "instcore.h"

#include <zlib.h>

#include "files.h"

ExtractErrorRecord ExtractError = {};

namespace {
constexpr DWORD kOpenRetryWaitMs = 500; // no messages are dispatched while waiting
constexpr int kRotations = 10;          // a locked file moves to .1; .1 to .9 move up, .10 goes

// Stores the record; a detail longer than the field is cut at a UTF-8
// character boundary rather than in the middle of a sequence.
void SetExtractError(uint32_t kind, const char* detail)
{
    ExtractError.kind = kind;
    int n = CopyBounded(ExtractError.detail, detail ? detail : "", kPathUtf8Size);
    if (detail && detail[n] != '\0') {
        while (n > 0 && (static_cast<unsigned char>(ExtractError.detail[n]) & 0xC0) == 0x80)
            n--;
        ExtractError.detail[n] = '\0';
    }
}

HANDLE OpenTarget(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Moves path.9 to path.10 (replacing it), ... path to path.1, and schedules
// each moved name for deletion at restart.  Failures are ignored: this only
// makes room for one more open attempt.
void RotateTarget(const wchar_t* path)
{
    for (int i = kRotations - 1; i >= 0; i--) {
        wchar_t from[kPathWideSize];
        wchar_t to[kPathWideSize];
        if (i == 0)
            FormatBoundedW(from, kPathWideSize, L"%s", path);
        else
            FormatBoundedW(from, kPathWideSize, L"%s.%d", path, i);
        FormatBoundedW(to, kPathWideSize, L"%s.%d", path, i + 1);
        if (GetFileAttributesW(from) != INVALID_FILE_ATTRIBUTES
            && MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING))
            MoveFileExW(to, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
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
    TPageBuffer buffer;
    buffer.Reserve();
    char path[kPathUtf8Size];
    JoinPath(path, folder, name);

    // Decompress first: a damaged stream must not touch the old file.
    if (!Decompress(stream, compressedLength, buffer)) {
        SetExtractError(kExtractStream, "");
        return false;
    }

    WideArg widePath(path);
    const wchar_t* target = widePath.Text();
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int left = retries;;) {
        file = OpenTarget(target);
        if (file != INVALID_HANDLE_VALUE)
            break;
        Sleep(kOpenRetryWaitMs);
        if (--left < 0)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        RotateTarget(target);
        file = OpenTarget(target);
        if (file == INVALID_HANDLE_VALUE) {
            DebugPrintW(L"dst(%s) open err(%x)\n", target, GetLastError());
            SetExtractError(kExtractFile, path);
            return false;
        }
    }

    DWORD written = 0;
    bool wrote = WriteFile(file, buffer.base, buffer.used, &written, nullptr) && written == buffer.used;
    // Only a whole file carries the release time; a partial one is removed so
    // that nobody mistakes it for a good copy.
    if (wrote)
        SetFileTime(file, nullptr, nullptr, &lastWrite);
    CloseHandle(file);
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
