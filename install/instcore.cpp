#include "instcore.h"

#include <zlib.h>

#include <cstring>
#include <cwchar>

#include "files.h"
#include "handles.h"
#include "log.h"
#include "zinflate.h"

ExtractErrorRecord ExtractError = {};

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
// This program's image, which holds the build's own payload table.
const BYTE* const kImage = reinterpret_cast<const BYTE*>(&__ImageBase);
constexpr DWORD kOpenRetryWaitMs = 500; // no messages are dispatched while waiting
constexpr int kSilentRetries = 10;      // a file in use, tried again at the swap: nobody can be asked
constexpr int kRetries = 1;             // with a window, once
constexpr int kRotations = 10;          // a locked file moves to .1; .1 to .9 move up, .10 goes
constexpr int kLast = kPayloadCount - 1;

// Every name of a row in UTF-16: the target's UTF-8 path fits kPathUtf8Size,
// and UTF-8 never takes fewer bytes than UTF-16 takes units, so the target
// with any suffix (the longest, ".vtsetup-part", beats ".10") fits.
constexpr int kNameSize = kPathUtf8Size + static_cast<int>(sizeof kPartSuffix / sizeof(wchar_t));

// The names of a row: the target, then the target with each suffix.
enum { kTarget, kPart, kNew, kOld, kFirst, kNameCount };
const wchar_t* const kSuffixes[kNameCount] = {L"", kPartSuffix, kNewSuffix, kOldSuffix, L".1"};

using TRowNames = wchar_t[kNameCount][kNameSize];
// The names of every row of the one extraction a process runs at a time,
// and the names of a rotation (kept here rather than on the stack).  What
// the swap has done is read from the files themselves, so that a later run
// reads it the same way.
TRowNames gRows[kPayloadCount];
wchar_t gFrom[kNameSize];
wchar_t gTo[kNameSize];
// The mapping of this program's file for the extraction running (null
// when there is none), which TStreamBytes reads the streams through.
HANDLE gMapping;

// Stores the record; a detail longer than the field is cut at a UTF-8
// character boundary rather than in the middle of a sequence.
bool Fail(ExtractErrorKind kind, const char* detail)
{
    ExtractError.kind = kind;
    CopyBoundedUtf8(ExtractError.detail, detail ? detail : "", kPathUtf8Size);
    return false;
}

// What stands at a path.
enum PathKind { kNothing, kAFile, kAFolder };
PathKind KindAt(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes == INVALID_FILE_ATTRIBUTES ? kNothing : attributes & FILE_ATTRIBUTE_DIRECTORY ? kAFolder : kAFile;
}

// Opens path with access, sharing it as share allows.  (Out of line: the
// program is smaller so.)
__attribute__((noinline)) HANDLE OpenPath(const wchar_t* path, DWORD access, DWORD share, DWORD disposition)
{
    return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens path for writing, without sharing.
HANDLE OpenForWriting(const wchar_t* path, DWORD disposition)
{
    return OpenPath(path, GENERIC_WRITE, 0, disposition);
}

// path itself for generation 0, else path + "." + generation.
void RotationName(wchar_t* name, const wchar_t* path, int generation)
{
    FormatWholeW(name, kNameSize, generation == 0 ? L"%s" : L"%s.%d", path, generation);
}

// Moves path.9 to path.10 (replacing it), ... path to path.1.  Each
// destination is scheduled for deletion at restart before anything moves
// there, so that a run ended in between leaves no moved file unscheduled;
// each move is logged, with whether the schedule took.
// Only files move, and never onto a folder.  Failed moves are ignored: this
// only makes room for one more attempt.
void RotateTarget(const wchar_t* path)
{
    for (int i = kRotations - 1; i >= 0; i--) {
        RotationName(gFrom, path, i);
        RotationName(gTo, path, i + 1);
        if (KindAt(gFrom) != kAFile || KindAt(gTo) == kAFolder)
            continue;
        bool scheduled = MoveFileExW(gTo, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        if (MoveFileExW(gFrom, gTo, MOVEFILE_REPLACE_EXISTING))
            Log("moved %s to %s (%s)", WideToUtf8Temp(gFrom), WideToUtf8Temp(gTo),
                scheduled ? "deleted at restart" : "not scheduled");
    }
}

// 1 when nobody holds path open (it opens for writing without sharing, and
// is left as it is), 2 when there is no such file, else 0.
int TargetState(const wchar_t* path)
{
    if (TFileHandle(OpenForWriting(path, OPEN_EXISTING)))
        return 1;
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 2 : 0;
}

// Puts a row's new file in place of its target: retries + 1 attempts 500 ms
// apart while the target is in use, then the rotation and one last attempt.
// The old file goes aside (or to ".1" by the rotation); a folder at the
// target's path is the user's and stops this at once.  The log gets the
// file's size on disk and the attempts, or the attempts that failed.
bool PutInPlace(TRowNames& name, int retries)
{
    const wchar_t* target = name[kTarget];
    int tries = 0;
    int state = 0;
    bool placed = false;
    if (KindAt(target) != kAFolder) {
        for (int left = retries; ++tries, !(state = TargetState(target));) {
            Sleep(kOpenRetryWaitMs);
            if (--left >= 0)
                continue;
            RotateTarget(target);
            ++tries;
            if (!(state = TargetState(target)))
                DebugPrintW(L"dst(%s) open err(%x)\n", target, GetLastError());
            break;
        }
        // The old file stays in place, as a second name, until the new one
        // replaces it in one rename; where a volume has no second names, it
        // moves aside first.
        placed = state
                 && (state == 2 || CreateHardLinkW(name[kOld], target, nullptr)
                     || MoveFileExW(target, name[kOld], MOVEFILE_REPLACE_EXISTING))
                 && MoveFileExW(name[kNew], target, MOVEFILE_REPLACE_EXISTING);
    }
    const char* file = WideToUtf8Temp(target);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (placed && GetFileAttributesExW(target, GetFileExInfoStandard, &data))
        Log("file %s: %lu bytes, %d tries", file, data.nFileSizeLow, tries);
    else if (!placed)
        Log("file %s: not replaced, %d tries", file, tries);
    return placed;
}

// Removes the temporary files, the last row's new file first (while it is
// there, the others count as whole), and the old files kept aside: one whose
// target is missing goes back instead (a move replaces no existing file).
void Tidy()
{
    for (int i = kLast; i >= 0; i--) {
        TRowNames& name = gRows[i];
        DeleteFileW(name[kNew]);
        DeleteFileW(name[kPart]);
        if (!MoveFileExW(name[kOld], name[kTarget], 0))
            DeleteFileW(name[kOld]);
    }
}

// Puts every row that has a new file in place, then tidies up.  On a
// failure first puts back what was replaced, the last row first: a row
// without its new file has it in place, by this run or an earlier one; it
// goes back under its temporary name, and the old file back from aside (or
// from ".1", where the rotation put it).  The failure reports the target.
bool Swap(int retries)
{
    bool swapped = true;
    for (TRowNames& name : gRows) {
        if (!KindAt(name[kNew]) || PutInPlace(name, retries))
            continue;
        swapped = Fail(kExtractFile, WideToUtf8Temp(name[kTarget]));
        for (int i = kLast; i >= 0; i--) {
            TRowNames& back = gRows[i];
            if (!KindAt(back[kNew]))
                MoveFileExW(back[kTarget], back[kNew], 0);
            if (!MoveFileExW(back[kOld], back[kTarget], 0))
                MoveFileExW(back[kFirst], back[kTarget], 0);
        }
        break;
    }
    Tidy();
    return swapped;
}

// The extraction's output buffer: committed pages, returned on every way out.
struct TPagesTraits {
    using Handle = void*;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { VirtualFree(h, 0, MEM_RELEASE); }
};
using TPages = TUniqueHandle<TPagesTraits>;

// The bytes of one row's stream as one pass reads them, front to back.  The
// streams lie in a section of the image, which the system maps from this
// program's file: read there, every page of them would stay resident to the
// end, some 35 MB for a large product.  So a stream that the image holds as
// read from the file is read through a fresh read-only view of its range in
// gMapping (the program's file), and the pages the pass has left behind are
// reset, which takes them out of the resident set.  Only the view's own
// pages are reset, never the image's (where the system may have had to copy
// a section, a reset page reads as zeros), and none is read again.  A
// stream outside the file (a table in memory), or one whose view cannot be
// made, is read where it is, as the same bytes, with nothing reset.  The
// view goes with the object.
class TStreamBytes {
public:
    explicit TStreamBytes(const PayloadEntry& row) : data_(row.stream)
    {
        // The section whose raw data holds [stream, stream + length) gives
        // the stream's offset in the file; the view starts at the
        // allocation granularity (64 KiB) below it.  A writable section may
        // no longer hold what the file does.
        const BYTE* image = kImage;
        asm("" : "+r"(image)); // the image goes on past the header that its symbol is declared as
        auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (int i = nt->FileHeader.NumberOfSections; i > 0; i--, section++) {
            const BYTE* start = image + section->VirtualAddress;
            if (row.stream < start || row.stream + row.compressedLength > start + section->SizeOfRawData
                || section->Characteristics & IMAGE_SCN_MEM_WRITE)
                continue;
            DWORD at = row.stream - start + section->PointerToRawData;
            DWORD skip = at & 0xFFFF;
            view_ = static_cast<BYTE*>(MapViewOfFile(gMapping, FILE_MAP_READ, 0, at - skip, skip + row.compressedLength));
            if (view_)
                data_ = view_ + skip;
            break;
        }
    }
    ~TStreamBytes()
    {
        if (view_)
            UnmapViewOfFile(view_);
    }
    TStreamBytes(const TStreamBytes&) = delete;
    TStreamBytes& operator=(const TStreamBytes&) = delete;

    const BYTE* Data() const { return data_; }
    // The pass has read everything below next: the view's whole pages below
    // it leave the resident set (the page that holds next stays; those reset
    // before are reset again, which costs nothing).  On a system that
    // refuses the reset they simply stay.
    void LeaveBehind(const BYTE* next)
    {
        BYTE* end = reinterpret_cast<BYTE*>(reinterpret_cast<uintptr_t>(next) & ~uintptr_t(4095));
        if (view_ && end > view_)
            VirtualAlloc(view_, end - view_, MEM_RESET, PAGE_NOACCESS);
    }

private:
    BYTE* view_ = nullptr;
    const BYTE* data_;
};

// One pass over a row's stream, through TStreamBytes.  Without names it
// checks the stream's own bytes against the row's Adler-32 (kind 3 when
// they differ), in pieces of the buffer's size.  With names (the row's, in
// gRows) it writes the row's new file whole under its temporary name,
// inflating the stream through buffer (kExtractBufferSize bytes) and
// writing every full buffer, and the last part, as it comes; then gives the
// file its time and the name that says it is whole.  Only a stream that
// ends, with a good Adler-32, counts (kind 3).  A file that cannot be made
// or written whole reports the target (the file the user knows).  What was
// written stays under the temporary name for Tidy.  The two passes share
// one function, out of line, because the program is smaller so.
__attribute__((noinline)) bool ReadStream(const PayloadEntry& row, TRowNames* names, BYTE* buffer)
{
    TStreamBytes in(row);
    if (!names) {
        uint32_t check = 1;
        for (uint32_t at = 0, step; at < row.compressedLength; at += step) {
            step = row.compressedLength - at < kExtractBufferSize ? row.compressedLength - at : kExtractBufferSize;
            check = Adler32(check, in.Data() + at, step);
            in.LeaveBehind(in.Data() + at + step);
        }
        return check == row.streamCheck || Fail(kExtractStream, "");
    }
    TRowNames& name = *names;
    TFileHandle file(OpenForWriting(name[kPart], CREATE_ALWAYS));
    z_stream z = {};
    z.next_in = const_cast<BYTE*>(in.Data());
    z.avail_in = row.compressedLength;
    // Z_OK: the buffer is full or the input used up, and a next call goes
    // on; a call that can make no progress answers Z_BUF_ERROR instead.  A
    // stream that could not start (no memory for its state) makes no call.
    int result = inflateInit(&z);
    bool wrote = bool(file);
    while (wrote && result == Z_OK) {
        z.next_out = buffer;
        z.avail_out = kExtractBufferSize;
        result = inflate(&z, Z_NO_FLUSH);
        in.LeaveBehind(z.next_in);
        DWORD length = kExtractBufferSize - z.avail_out;
        DWORD written = 0;
        wrote = WriteFile(file.Get(), buffer, length, &written, nullptr) && written == length;
    }
    inflateEnd(&z);
    if (wrote && result != Z_STREAM_END)
        return Fail(kExtractStream, "");
    if (wrote)
        SetFileTime(file.Get(), nullptr, nullptr, &row.lastWrite);
    file.Reset();
    if (!wrote || !MoveFileExW(name[kPart], name[kNew], MOVEFILE_REPLACE_EXISTING))
        return Fail(kExtractFile, WideToUtf8Temp(name[kTarget]));
    return true;
}

} // namespace

bool ExtractPayload(const char* folder, bool silent, IExtractProgress* progress, const PayloadEntry* table)
{
    if (!folder)
        folder = "";
    if (progress && !progress->StepProgress())
        return Fail(kExtractCancelled, folder);
    // The streams are read from this program's own file (TStreamBytes),
    // opened once, shared for reading only: nobody changes it meanwhile.
    // Where it cannot be opened or mapped, they are read from the image (a
    // mapping of no file fails: it would need a size).
    TFileHandle self(GetModuleFileNameW(nullptr, gFrom, kNameSize) - 1u < kNameSize - 1u
                         ? OpenPath(gFrom, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)
                         : INVALID_HANDLE_VALUE);
    TKernelHandle mapping(CreateFileMappingW(self.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    gMapping = mapping.Get();
    // Every path must fit, and every stream be whole, before anything is
    // made: no install stops half-way for a long path or a damaged stream.
    uint64_t needed = 0; // seven sizes below 4 GiB each
    for (int i = 0; i < kPayloadCount; i++) {
        const PayloadEntry& row = table[i];
        char path[kPathUtf8Size];
        if (JoinPath(path, folder, row.name, kPathUtf8Size) < 0)
            return Fail(kExtractFolder, folder);
        if (!ReadStream(row, nullptr, nullptr))
            return false;
        needed += (row.size + 4095ull) & ~4095ull; // whole clusters of the usual size
        TRowNames& name = gRows[i];
        Utf8ToWideBuf(path, name[kTarget], kNameSize);
        for (int k = kPart; k < kNameCount; k++)
            FormatWholeW(name[k], kNameSize, L"%s%s", name[kTarget], kSuffixes[k]);
    }
    TPages buffer(VirtualAlloc(nullptr, kExtractBufferSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!buffer)
        return Fail(kExtractStream, "");
    // Every missing level is made; those this run made go again unless the
    // install stands, so that a failed one leaves no empty folders behind.
    TMadeFolders levels(folder);
    DWORD attributes = Utf8FileAttributes(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(kExtractFolder, folder);

    // An earlier run that ended during its swap is finished; else its files go.
    int retries = silent ? kSilentRetries : kRetries;
    if (KindAt(gRows[kLast][kNew]) ? !Swap(retries) : (Tidy(), false))
        return false;

    ULARGE_INTEGER room;
    Utf8ToWideBuf(folder, gFrom, kNameSize);
    if (GetDiskFreeSpaceExW(gFrom, &room, nullptr, nullptr) && room.QuadPart < needed)
        return Fail(kExtractFile, folder);
    for (int i = 0; i <= kPayloadCount; i++) {
        if (progress && !progress->StepProgress()) {
            Tidy();
            return Fail(kExtractCancelled, folder);
        }
        if (i < kPayloadCount && !ReadStream(table[i], &gRows[i], static_cast<BYTE*>(buffer.Get()))) {
            Tidy();
            return false;
        }
    }
    return levels.Keep(Swap(retries));
}
