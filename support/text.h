// Text conversion between UTF-8, UTF-16 and ANSI, bounded formatting and
// copying, path joins, the platform version test and debug output.
//
// Conventions for every operation here:
//  - a "size" is the capacity of a buffer in units of its own form (bytes for
//    UTF-8 and ANSI, UTF-16 units for wide text), terminator included;
//  - a "length" never counts the terminator;
//  - text that does not fit is cut and always terminated inside the buffer,
//    except in the path joins and the whole-or-nothing forms, which fail
//    instead (a cut path names another file).
#pragma once

#include <windows.h>
#include <cstdarg>
#include <cstdint>

// Capacities used throughout the program.
constexpr int kPathWideSize = 260;     // UTF-16 path, in units
constexpr int kPathUtf8Size = 780;     // UTF-8 path, in bytes (3 bytes a unit)
constexpr int kCmdLineWideSize = 1024; // UTF-16 command line, in units
constexpr int kFormatSlotSize = 8192;  // FormatTemp slot and debug line, in bytes

// Written once during static initialisation, read-only afterwards.
extern const uint32_t PlatformVersion; // GetVersion()
extern const uint32_t StartTick;       // GetTickCount() at start-up

// True on Windows Vista or later (major >= 6 and not the old non-NT family).
bool IsVistaOrLater();
// The same decision for any GetVersion() value.
bool IsVistaOrLaterVersion(uint32_t version);

// --- Conversions into a caller's buffer -------------------------------------
// (source, destination or null, destination size).  With a null destination or
// size 0: the units needed including the terminator (0 when the platform call
// fails).  A negative size gives 0, size 1 an empty text and 0.  Otherwise:
// the length stored, cut at a character boundary (never inside a UTF-8
// sequence, a double-byte character or a surrogate pair).
int Utf8ToWideBuf(const char* src, wchar_t* dst, int size);
int AnsiToWideBuf(const char* src, wchar_t* dst, int size);
int WideToUtf8Buf(const wchar_t* src, char* dst, int size);
int WideToAnsiBuf(const wchar_t* src, char* dst, int size);

// --- Allocating conversions --------------------------------------------------
// A new buffer the caller frees with delete[]; null only when the needed size
// cannot be represented.  Text that cannot be converted gives an empty text.
// Running out of memory ends the program in the allocator.
wchar_t* Utf8ToWide(const char* src);
char* WideToUtf8(const wchar_t* src);
wchar_t* AnsiToWide(const char* src);
char* WideToAnsi(const wchar_t* src);
char* Utf8ToAnsi(const char* src);

// --- Ring conversions ----------------------------------------------------------
// Same results as the allocating forms, owned by an 8-slot ring: valid until
// eight further calls of the same operation (from any thread).  Never freed
// by the caller.
const wchar_t* Utf8ToWideTemp(const char* src);
const char* WideToUtf8Temp(const wchar_t* src);
const char* Utf8ToAnsiTemp(const char* src);

// Owns one converted UTF-16 buffer (from Utf8ToWide or AnsiToWide) so that
// it is freed on every way out of the routine that holds it.
struct WideTextHolder {
    wchar_t* text = nullptr;
    int length = -1; // -1 while not known

    WideTextHolder() = default;
    explicit WideTextHolder(wchar_t* owned) : text(owned) {}
    WideTextHolder(const WideTextHolder&) = delete;
    WideTextHolder& operator=(const WideTextHolder&) = delete;
    ~WideTextHolder() { Release(); }

    void Release()
    {
        delete[] text;
        text = nullptr;
        length = -1;
    }
};

// A UTF-8 argument converted for one UTF-16 platform call, freed on every way
// out.  Text() is never null: a null argument, or one that cannot be
// converted, becomes the empty text, so the call fails in its usual way.
// TextOrNull() keeps a null argument null, for calls that give null a meaning
// of their own (a registry value name: the default value).
class WideArg {
public:
    explicit WideArg(const char* utf8) : given_(utf8 != nullptr), holder_(utf8 ? Utf8ToWide(utf8) : nullptr) {}
    const wchar_t* Text() const { return holder_.text ? holder_.text : L""; }
    const wchar_t* TextOrNull() const { return given_ ? Text() : nullptr; }

private:
    bool given_;
    WideTextHolder holder_;
};

// --- Formatting ------------------------------------------------------------------
// printf language; in the wide forms "%s" takes a wide string.  "%p" prints 8
// upper-case hex digits, "%llx" takes a 64-bit value.
int FormatText(char* dst, const char* fmt, ...);          // caller guarantees room; -1 on error
int FormatTextW(wchar_t* dst, const wchar_t* fmt, ...);   // the same, in units
int FormatBounded(char* dst, int size, const char* fmt, ...);           // bytes stored
int FormatBoundedV(char* dst, int size, const char* fmt, va_list args);
int FormatBoundedW(wchar_t* dst, int size, const wchar_t* fmt, ...);    // units stored
int FormatBoundedWV(wchar_t* dst, int size, const wchar_t* fmt, va_list args);
// Formats into one of eight static 8192-byte slots; valid until eight more calls.
const char* FormatTemp(const char* fmt, ...);

// --- Copying and joining -------------------------------------------------------
int CopyText(char* dst, const char* src);               // unbounded; length copied
int CopyTextW(wchar_t* dst, const wchar_t* src);
int CopyBounded(char* dst, const char* src, int size);  // bytes kept
int CopyBoundedW(wchar_t* dst, const wchar_t* src, int size); // units kept; never ends on a lone high surrogate
// CopyBounded for UTF-8: a text cut to size - 1 bytes loses the whole
// character the cut would split.  Bytes kept.
int CopyBoundedUtf8(char* dst, const char* src, int size);
// The first count bytes of a and b alike, letter case ignored for A-Z only (so
// the answer never depends on the user's locale).  A shorter text differs at
// its terminator.
bool EqualAsciiNoCase(const char* a, const char* b, int count);
// Appends src to the text already in dst; capacity is that of the whole dst.
int AppendBoundedW(wchar_t* dst, const wchar_t* src, int capacity);
// Path joins: dst = folder + "\" (unless the folder is empty or already ends
// in one) + name.  size is the capacity of dst in its own units (bytes for
// JoinPath and JoinPathAnsi, UTF-16 units for JoinPathW), terminator
// included.  A null folder, or dst itself, means the text already in dst.
// Returns the length of the joined path; -1 when it does not fit in size (or
// size < 1, or a folder taken from dst has no terminator inside it): then
// nothing is written past dst[0], which holds the empty text when size >= 1.
// The name and a folder other than dst must not overlap dst.
int JoinPath(char* dst, const char* folder, const char* name, int size);
int JoinPathW(wchar_t* dst, const wchar_t* folder, const wchar_t* name, int size);
// The same in the ANSI code page: a final 0x5C that is the trail byte of a
// double-byte character is no separator.
int JoinPathAnsi(char* dst, const char* folder, const char* name, int size);

// --- Whole or nothing -----------------------------------------------------------
// A text that does not fit is refused, never cut: a cut path names another
// file, a cut command line starts another program.  size is the capacity of
// dst in its own units (bytes, or UTF-16 units for the wide forms),
// terminator included.
//
// printf language as above.  The length of the text formatted into dst; -1
// when it does not fit whole (or the format fails): then dst holds the empty
// text.  A size below 1 gives -1 and writes nothing.
int FormatWhole(char* dst, int size, const char* fmt, ...);
int FormatWholeW(wchar_t* dst, int size, const wchar_t* fmt, ...);
// Appends src to the text of length *length in dst and adds its length to
// *length; false, with dst and *length untouched, when it does not fit whole.
bool AppendWholeW(wchar_t* dst, int* length, int size, const wchar_t* src);
// Whether a UTF-16 text that a window handed out (GetWindowTextW, WM_GETTEXT)
// and said was read units long came whole and fits size bytes of UTF-8,
// terminator included.  Such a read stops one unit short of its buffer
// without saying so: read into size + 1 units, a cut shows as read >= size.
bool IsWholeUtf8Read(const wchar_t* text, size_t read, int size);
// The text of the item id of dialog as UTF-8 in out (size bytes): its
// length; -1 with out empty when it does not fit whole.  size is at most
// kPathUtf8Size: a size outside 1 ... kPathUtf8Size gives -1 and writes
// nothing.  A missing item reads as the empty text.
int ReadItemTextWhole(HWND dialog, int id, char* out, int size);

// --- Debug output --------------------------------------------------------------------
// One line to the debugger output, prefixed with "%04d.%02d: " (seconds and
// hundredths since start-up).  No line end is added.
void DebugPrint(const char* fmt, ...);
void DebugPrintW(const wchar_t* fmt, ...);
// The lines those two send, built for a given elapsed time in milliseconds.
// line holds 8192 bytes (DebugLine: at most 8190 bytes of text) or 4096 units
// (DebugLineW: at most 4095 units).  Return the line's length.
int DebugLine(char* line, uint32_t elapsedMs, const char* fmt, va_list args);
int DebugLineW(wchar_t* line, uint32_t elapsedMs, const wchar_t* fmt, va_list args);
