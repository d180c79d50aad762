#include "text.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

// Formatting goes through msvcrt's _vsnprintf and _vsnwprintf by name:
// MinGW's C++ mode routes the standard names to its own C99 printf, where %p
// and a wide %s behave differently.

const uint32_t PlatformVersion = GetVersion();
const uint32_t StartTick = GetTickCount();

bool IsVistaOrLaterVersion(uint32_t version)
{
    return (version & 0xFF) >= 6 && version < 0x80000000u;
}

bool IsVistaOrLater()
{
    return IsVistaOrLaterVersion(PlatformVersion);
}

// --- Conversions into a caller's buffer ---------------------------------------

namespace {
// The shared steps of the four buffer conversions.  convert(dst, limit) is the
// platform call; clearWidth is how many bytes at the end of the buffer are
// cleared before a cut is converted again (0 for wide destinations).
template <typename Unit, typename Convert>
int ConvertInto(Unit* dst, int size, int clearWidth, Convert convert)
{
    if (size >= 1 && dst)
        dst[0] = 0;
    if (size == 1)
        return 0;
    // Without a destination the call can only measure: the platform refuses
    // a null buffer with a non-zero length.  A negative size still fails.
    int limit = size > 0 && dst ? size - 1 : size < 0 ? size - 1 : 0;
    int result = convert(dst, limit);
    if (!dst || size <= 0)
        return result;
    if (result > 0)
        return result - 1;
    // It did not fit.  The platform wrote every whole character that fits;
    // clearing the tail first leaves no partial or stale character behind.
    if (clearWidth > 0) {
        int clear = size < clearWidth ? size : clearWidth;
        memset(dst + size - clear, 0, clear * sizeof(Unit));
        convert(dst, limit);
    }
    int length = 0;
    while (length < limit && dst[length])
        length++;
    if (length >= limit)
        dst[limit] = 0;
    // The platform may stop between the two halves of a surrogate pair and
    // leave the high half behind; a lone high surrogate is no character.
    if constexpr (sizeof(Unit) == sizeof(wchar_t)) {
        if (length > 0 && dst[length - 1] >= 0xD800 && dst[length - 1] <= 0xDBFF)
            dst[--length] = 0;
    }
    return length;
}
} // namespace

int Utf8ToWideBuf(const char* src, wchar_t* dst, int size)
{
    return ConvertInto(dst, size, 0, [src](wchar_t* d, int limit) {
        return MultiByteToWideChar(CP_UTF8, 0, src, -1, d, limit);
    });
}

int AnsiToWideBuf(const char* src, wchar_t* dst, int size)
{
    return ConvertInto(dst, size, 0, [src](wchar_t* d, int limit) {
        return MultiByteToWideChar(CP_ACP, 0, src, -1, d, limit);
    });
}

int WideToUtf8Buf(const wchar_t* src, char* dst, int size)
{
    return ConvertInto(dst, size, 4, [src](char* d, int limit) {
        return WideCharToMultiByte(CP_UTF8, 0, src, -1, d, limit, nullptr, nullptr);
    });
}

int WideToAnsiBuf(const wchar_t* src, char* dst, int size)
{
    return ConvertInto(dst, size, 2, [src](char* d, int limit) {
        return WideCharToMultiByte(CP_ACP, 0, src, -1, d, limit, nullptr, nullptr);
    });
}

// --- Allocating conversions -------------------------------------------------------

namespace {
template <typename To, typename From>
To* Allocate(const From* src, int (*intoBuffer)(const From*, To*, int))
{
    int needed = intoBuffer(src, nullptr, 0);
    if (needed < 0 || needed == INT_MAX)
        return nullptr;
    To* out = new To[needed + 1];
    intoBuffer(src, out, needed + 1);
    return out;
}
} // namespace

wchar_t* Utf8ToWide(const char* src)
{
    return Allocate(src, Utf8ToWideBuf);
}

char* WideToUtf8(const wchar_t* src)
{
    return Allocate(src, WideToUtf8Buf);
}

wchar_t* AnsiToWide(const char* src)
{
    return Allocate(src, AnsiToWideBuf);
}

char* WideToAnsi(const wchar_t* src)
{
    return Allocate(src, WideToAnsiBuf);
}

char* Utf8ToAnsi(const char* src)
{
    WideTextHolder wide(Utf8ToWide(src));
    if (!wide.text)
        return nullptr;
    return WideToAnsi(wide.text);
}

// --- Ring conversions -----------------------------------------------------------------

namespace {
// Eight slots; a slot's result is freed when the slot comes round again.
template <typename T>
struct Ring {
    std::atomic<uint32_t> counter{0};
    T* slots[8] = {};

    template <typename Make>
    T* Next(Make make)
    {
        uint32_t slot = counter.fetch_add(1) & 7;
        delete[] slots[slot];
        slots[slot] = nullptr;
        slots[slot] = make();
        return slots[slot];
    }
};

Ring<wchar_t> utf8ToWideRing;
Ring<char> wideToUtf8Ring;
Ring<char> utf8ToAnsiRing;
} // namespace

const wchar_t* Utf8ToWideTemp(const char* src)
{
    return utf8ToWideRing.Next([src] { return Utf8ToWide(src); });
}

const char* WideToUtf8Temp(const wchar_t* src)
{
    return wideToUtf8Ring.Next([src] { return WideToUtf8(src); });
}

const char* Utf8ToAnsiTemp(const char* src)
{
    return utf8ToAnsiRing.Next([src] { return Utf8ToAnsi(src); });
}

// --- Formatting ----------------------------------------------------------------------------

int FormatText(char* dst, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = _vsnprintf(dst, INT_MAX, fmt, args);
    va_end(args);
    return n < 0 ? -1 : n;
}

int FormatTextW(wchar_t* dst, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = _vsnwprintf(dst, INT_MAX / sizeof(wchar_t), fmt, args);
    va_end(args);
    return n < 0 ? -1 : n;
}

namespace {
// msvcrt's formatter returns -1 both for a text that does not fit and for a
// formatting error; in both cases what it wrote so far stays, and the buffer
// is terminated at its last unit.
template <typename Unit, typename Format>
int BoundedInto(Unit* dst, int size, Format format)
{
    if (size <= 0)
        return 0;
    int n = format(dst, static_cast<size_t>(size - 1));
    if (n >= 0 && n <= size - 1) {
        dst[n] = 0;
        return n;
    }
    dst[size - 1] = 0;
    int length = 0;
    while (dst[length])
        length++;
    return length;
}
} // namespace

int FormatBoundedV(char* dst, int size, const char* fmt, va_list args)
{
    return BoundedInto(dst, size, [&](char* d, size_t room) { return _vsnprintf(d, room, fmt, args); });
}

int FormatBounded(char* dst, int size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = FormatBoundedV(dst, size, fmt, args);
    va_end(args);
    return n;
}

int FormatBoundedWV(wchar_t* dst, int size, const wchar_t* fmt, va_list args)
{
    return BoundedInto(dst, size, [&](wchar_t* d, size_t room) { return _vsnwprintf(d, room, fmt, args); });
}

int FormatBoundedW(wchar_t* dst, int size, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = FormatBoundedWV(dst, size, fmt, args);
    va_end(args);
    return n;
}

const char* FormatTemp(const char* fmt, ...)
{
    // With -fdata-sections this compiler puts every zero-initialised variable
    // in .data$name, which the image stores in full; the 64 KiB of slots are
    // named into .bss so that they cost no file bytes.
    __attribute__((section(".bss"))) static char slots[8][kFormatSlotSize];
    static std::atomic<uint32_t> counter{0};
    char* slot = slots[counter.fetch_add(1) & 7];
    va_list args;
    va_start(args, fmt);
    FormatBoundedV(slot, kFormatSlotSize, fmt, args);
    va_end(args);
    return slot;
}

// --- Whole or nothing ---------------------------------------------------------------------

namespace {
// msvcrt's formatter reports a text that fills the room exactly by its
// length and one that does not fit by -1, as a formatting error.
template <typename Unit, typename Format>
int WholeInto(Unit* dst, int size, Format format)
{
    if (size < 1)
        return -1;
    int n = format(dst, static_cast<size_t>(size - 1));
    if (n < 0 || n > size - 1)
        n = -1;
    dst[n < 0 ? 0 : n] = 0;
    return n;
}
} // namespace

int FormatWhole(char* dst, int size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = WholeInto(dst, size, [&](char* d, size_t room) { return _vsnprintf(d, room, fmt, args); });
    va_end(args);
    return n;
}

int FormatWholeW(wchar_t* dst, int size, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = WholeInto(dst, size, [&](wchar_t* d, size_t room) { return _vsnwprintf(d, room, fmt, args); });
    va_end(args);
    return n;
}

bool AppendWholeW(wchar_t* dst, int* length, int size, const wchar_t* src)
{
    size_t n = wcslen(src);
    if (n >= static_cast<size_t>(size - *length))
        return false;
    wmemcpy(dst + *length, src, n + 1);
    *length += static_cast<int>(n);
    return true;
}

bool IsWholeUtf8Read(const wchar_t* text, size_t read, int size)
{
    return read < static_cast<size_t>(size) && WideToUtf8Buf(text, nullptr, 0) <= size;
}

int ReadItemTextWhole(HWND dialog, int id, char* out, int size)
{
    if (size < 1 || size > kPathUtf8Size)
        return -1;
    out[0] = '\0';
    wchar_t wide[kPathUtf8Size + 1];
    wide[0] = L'\0';
    UINT read = GetDlgItemTextW(dialog, id, wide, size + 1);
    return IsWholeUtf8Read(wide, read, size) ? WideToUtf8Buf(wide, out, size) : -1;
}

// --- Copying and joining -----------------------------------------------------------------

int CopyText(char* dst, const char* src)
{
    int n = 0;
    while ((dst[n] = src[n]) != 0)
        n++;
    return n;
}

int CopyTextW(wchar_t* dst, const wchar_t* src)
{
    int n = 0;
    while ((dst[n] = src[n]) != 0)
        n++;
    return n;
}

int CopyBounded(char* dst, const char* src, int size)
{
    if (size <= 0)
        return 0;
    int n = 0;
    while (n < size - 1 && src[n]) {
        dst[n] = src[n];
        n++;
    }
    dst[n] = 0;
    return n;
}

bool EqualAsciiNoCase(const char* a, const char* b, int count)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (int i = 0; i < count; i++) {
        if (lower(a[i]) != lower(b[i]))
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

int CopyBoundedUtf8(char* dst, const char* src, int size)
{
    int n = CopyBounded(dst, src, size);
    if (n <= 0 || src[n] == '\0')
        return n;
    // The first byte left out continues a character: drop that character's
    // kept bytes back to its lead byte.
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
        n--;
    dst[n] = '\0';
    return n;
}

int CopyBoundedW(wchar_t* dst, const wchar_t* src, int size)
{
    if (size <= 0)
        return 0;
    int n = 0;
    while (n < size - 1 && src[n]) {
        dst[n] = src[n];
        n++;
    }
    // Never split a surrogate pair, never end on a lone high surrogate.
    if (n > 0 && dst[n - 1] >= 0xD800 && dst[n - 1] <= 0xDBFF)
        n--;
    dst[n] = 0;
    return n;
}

int AppendBoundedW(wchar_t* dst, const wchar_t* src, int capacity)
{
    int len = static_cast<int>(wcslen(dst));
    return CopyBoundedW(dst + len, src, capacity - len);
}

namespace {
// Was the final 0x5C of an ANSI folder the trail byte of a double-byte
// character?  Only a walk from the start can tell lead bytes from trail bytes.
bool EndsInTrailByte(const char* text, int len)
{
    for (int i = 0; i < len;) {
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && text[i + 1] != 0) {
            i += 2;
            if (i >= len)
                return true;
        } else {
            i++;
        }
    }
    return false;
}

bool AnsiNeedsSeparator(const char* folder, int len)
{
    return folder[len - 1] != '\\' || (len >= 2 && EndsInTrailByte(folder, len));
}

template <typename Unit>
bool NeedsSeparator(const Unit* folder, int len)
{
    return folder[len - 1] != static_cast<Unit>('\\');
}

// Measures everything first, so that a join that does not fit writes only
// the empty text; a path cut short would name another file.
template <typename Unit>
int JoinInto(Unit* dst, const Unit* folder, const Unit* name, int size, bool (*needsSeparator)(const Unit*, int))
{
    if (!dst || size < 1)
        return -1;
    const Unit* from = folder ? folder : dst;
    int len = 0;
    while (len < size && from[len])
        len++;
    int separator = len > 0 && len < size && needsSeparator(from, len) ? 1 : 0;
    int nameLen = 0;
    while (len + separator + nameLen < size && name[nameLen])
        nameLen++;
    if (len + separator + nameLen >= size) {
        dst[0] = 0;
        return -1;
    }
    if (from != dst) {
        for (int i = 0; i < len; i++)
            dst[i] = from[i];
    }
    if (separator)
        dst[len] = static_cast<Unit>('\\');
    Unit* end = dst + len + separator;
    for (int i = 0; i < nameLen; i++)
        end[i] = name[i];
    end[nameLen] = 0;
    return len + separator + nameLen;
}
} // namespace

int JoinPath(char* dst, const char* folder, const char* name, int size)
{
    return JoinInto<char>(dst, folder, name, size, NeedsSeparator<char>);
}

int JoinPathW(wchar_t* dst, const wchar_t* folder, const wchar_t* name, int size)
{
    return JoinInto<wchar_t>(dst, folder, name, size, NeedsSeparator<wchar_t>);
}

int JoinPathAnsi(char* dst, const char* folder, const char* name, int size)
{
    return JoinInto<char>(dst, folder, name, size, AnsiNeedsSeparator);
}

// --- Debug output ---------------------------------------------------------------------------

int DebugLine(char* line, uint32_t elapsedMs, const char* fmt, va_list args)
{
    int n = FormatText(line, "%04d.%02d: ", static_cast<int>(elapsedMs / 1000),
                       static_cast<int>((elapsedMs % 1000) / 10));
    return n + FormatBoundedV(line + n, kFormatSlotSize - 1 - n, fmt, args);
}

int DebugLineW(wchar_t* line, uint32_t elapsedMs, const wchar_t* fmt, va_list args)
{
    constexpr int units = kFormatSlotSize / sizeof(wchar_t);
    int n = FormatTextW(line, L"%04d.%02d: ", static_cast<int>(elapsedMs / 1000),
                        static_cast<int>((elapsedMs % 1000) / 10));
    return n + FormatBoundedWV(line + n, units - n, fmt, args);
}

void DebugPrint(const char* fmt, ...)
{
    char line[kFormatSlotSize];
    va_list args;
    va_start(args, fmt);
    DebugLine(line, GetTickCount() - StartTick, fmt, args);
    va_end(args);
    OutputDebugStringA(line);
}

void DebugPrintW(const wchar_t* fmt, ...)
{
    wchar_t line[kFormatSlotSize / sizeof(wchar_t)];
    va_list args;
    va_start(args, fmt);
    DebugLineW(line, GetTickCount() - StartTick, fmt, args);
    va_end(args);
    OutputDebugStringW(line);
}
