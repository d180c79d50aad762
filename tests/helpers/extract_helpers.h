// Shared by the extraction tests: the payload rows and what they expand to.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h> // the result codes only: these tests link no zlib

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instcore.h"
#include "zinflate.h"
#include "testlib.h"

namespace extract_test {


// The decompressed content of one payload row, by the inflater that ships
// (inflate/, checked against zlib by inflate_tests): these programs link the
// installer as setup.exe does, with no zlib beside it.
inline std::string Expand(const PayloadEntry& row)
{
    std::string out(row.size, '\0');
    uint32_t produced = 0;
    EXPECT_EQ(Z_STREAM_END, InflateWhole(row.stream, row.compressedLength, reinterpret_cast<unsigned char*>(out.data()),
                                         row.size, nullptr, &produced, nullptr));
    out.resize(produced);
    return out;
}

inline std::vector<unsigned char> StreamOf(const PayloadEntry& row)
{
    return std::vector<unsigned char>(row.stream, row.stream + row.compressedLength);
}

inline const PayloadEntry& Row(const char* name)
{
    for (const PayloadEntry& row : kPayloadTable)
        if (strcmp(row.name, name) == 0)
            return row;
    ADD_FAILURE() << "no payload row " << name;
    return kPayloadTable[0];
}

// base + "\\" + components, exactly `bytes` long in UTF-8 (base is ASCII
// here).  One path component may hold at most 255 bytes on the Linux side,
// so long folders take several.  Nothing is created.
inline std::wstring LongFolder(const std::wstring& base, size_t bytes)
{
    std::wstring path = base;
    EXPECT_GT(bytes, vt::Narrow(base).size() + 1) << "base too long";
    for (wchar_t letter = L'a';; letter++) {
        size_t left = bytes - vt::Narrow(path).size() - 1; // after the separator
        size_t take = left <= 200 ? left : 150;
        path += L"\\" + std::wstring(take, letter);
        if (take == left)
            return path;
    }
}

// Creates every folder of path below base (which exists), the last included.
inline bool CreateFoldersBelow(const std::wstring& base, const std::wstring& path)
{
    for (size_t at = path.find(L'\\', base.size() + 1);; at = path.find(L'\\', at + 1)) {
        std::wstring level = path.substr(0, at);
        if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        if (at == std::wstring::npos)
            return true;
    }
}

// The folder that holds path.
inline std::wstring ParentOf(const std::wstring& path)
{
    return path.substr(0, path.rfind(L'\\'));
}

inline void ResetError()
{
    ExtractError = {};
}

inline std::wstring PathOf(const std::wstring& folder, const PayloadEntry& row, const wchar_t* suffix = L"")
{
    return folder + L"\\" + vt::Widen(row.name) + suffix;
}

// What an old install holds: a text of its own for each file, and a time.
inline std::string OldContent(const PayloadEntry& row)
{
    return std::string("old release of ") + row.name;
}
inline const FILETIME kOldTime = {0x12345678, 0x01D00000};

inline void WriteOldInstall(const std::wstring& folder)
{
    for (const PayloadEntry& row : kPayloadTable) {
        ASSERT_TRUE(vt::WriteBytes(PathOf(folder, row), OldContent(row))) << row.name;
        ASSERT_TRUE(vt::SetLastWriteTime(PathOf(folder, row), kOldTime)) << row.name;
    }
}

// The folder under base for one of the two cases an install meets: a new
// folder (not made: the extraction makes it) or one holding an old install.
inline void PrepareFolder(const std::wstring& folder, bool oldInstall)
{
    if (oldInstall) {
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        WriteOldInstall(folder);
    }
}

// Each file exactly old (content and time) or exactly new; "old", "new",
// "missing" or "other" for each row, in table order.
inline std::vector<std::string> InstallState(const std::wstring& folder)
{
    std::vector<std::string> state;
    for (const PayloadEntry& row : kPayloadTable) {
        std::string content;
        uint64_t time = vt::AsUint64(vt::LastWriteTime(PathOf(folder, row)));
        if (!vt::ReadBytes(PathOf(folder, row), &content))
            state.push_back("missing");
        else if (content == OldContent(row) && time == vt::AsUint64(kOldTime))
            state.push_back("old");
        else if (content == Expand(row) && time == vt::AsUint64(row.lastWrite))
            state.push_back("new");
        else
            state.push_back("other");
    }
    return state;
}

inline std::vector<std::string> AllSeven(const char* kind)
{
    return std::vector<std::string>(kPayloadCount, kind);
}

// The names in folder that carry one of the installer's own suffixes.
inline std::vector<std::string> TemporaryFiles(const std::wstring& folder)
{
    std::vector<std::string> found;
    for (const std::wstring& name : vt::Names(folder))
        for (const wchar_t* suffix : {kPartSuffix, kNewSuffix, kOldSuffix})
            if (name.size() > wcslen(suffix) && name.compare(name.size() - wcslen(suffix), std::wstring::npos, suffix) == 0)
                found.push_back(vt::Narrow(name));
    return found;
}

// The build's table with one row's stream replaced (the bytes must outlive it).
struct PatchedTable {
    PayloadEntry rows[kPayloadCount];
    explicit PatchedTable(int row, const std::vector<unsigned char>& stream, uint32_t length, uint32_t check)
    {
        std::copy(std::begin(kPayloadTable), std::end(kPayloadTable), rows);
        rows[row].stream = stream.data();
        rows[row].compressedLength = length;
        rows[row].streamCheck = check;
    }
};

// Counts the opens for writing of one file by the code under test (through
// this program's import of CreateFileW), and calls onFailed(n) when the n-th
// one has failed, before the code under test goes on: what a test does there
// happens between two attempts, whatever the speed of the machine.
class WriteOpens : public vt::ImportWatch<WriteOpens> {
public:
    explicit WriteOpens(std::wstring path, std::function<void(int)> onFailed = nullptr)
        : path_(std::move(path)), onFailed_(std::move(onFailed))
    {
        Watch("CreateFileW", reinterpret_cast<void*>(&Open));
    }
    int Count() const { return count_; }

private:
    static HANDLE WINAPI Open(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE model)
    {
        WriteOpens* self = Current();
        HANDLE file = self->Real<decltype(&CreateFileW)>(0)(name, access, share, security, disposition, flags, model);
        if ((access & GENERIC_WRITE) && name && _wcsicmp(name, self->path_.c_str()) == 0) {
            DWORD error = GetLastError();
            int n = ++self->count_;
            if (file == INVALID_HANDLE_VALUE && self->onFailed_)
                self->onFailed_(n);
            SetLastError(error);
        }
        return file;
    }

    std::wstring path_;
    std::function<void(int)> onFailed_;
    int count_ = 0;
};

// --- Streams of any length ----------------------------------------------------------------------

// Byte i of a content that repeats every `period` bytes (1 to 32768).
inline unsigned char PeriodicByte(uint64_t i, uint32_t period)
{
    uint32_t at = static_cast<uint32_t>(i % period);
    return static_cast<unsigned char>(at * 131u + (at >> 8) + 7u);
}

// Passes the periodic content [0, length) to take in pieces of at most 1 MiB,
// so that a file of any size is made or compared without holding it.
inline void ForEachPiece(uint64_t length, uint32_t period,
                         const std::function<void(uint64_t at, const unsigned char*, uint32_t)>& take)
{
    std::vector<unsigned char> piece;
    for (uint64_t at = 0; at < length;) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length - at, 1u << 20));
        piece.resize(n);
        for (uint32_t k = 0; k < n; k++)
            piece[k] = PeriodicByte(at + k, period);
        take(at, piece.data(), n);
        at += n;
    }
}

// A zlib stream of the periodic content [0, length), written by hand with
// deflate's fixed codes: the first period bytes as literals, the rest as
// matches of distance `period` (so that matches reach back across the
// installer's output buffers), one block, the Adler-32 trailer.  It takes
// about 3 bytes per 258 of content.  When damageAt is below length, a match
// with distance code 30, which no stream may hold, stands at that point of
// the content instead of the rest.
inline std::vector<unsigned char> PeriodicStream(uint64_t length, uint32_t period, uint64_t damageAt = UINT64_MAX)
{
    struct Writer {
        std::vector<unsigned char> out = {0x78, 0x01};
        uint64_t bits = 0;
        int count = 0;
        void Bits(uint32_t value, int n)
        {
            bits |= static_cast<uint64_t>(value) << count;
            for (count += n; count >= 8; count -= 8, bits >>= 8)
                out.push_back(static_cast<unsigned char>(bits));
        }
        // Huffman codes go in from their most significant bit.
        void Code(uint32_t code, int n)
        {
            for (int i = n - 1; i >= 0; i--)
                Bits((code >> i) & 1u, 1);
        }
        void Literal(unsigned char b) { b < 144 ? Code(0x30u + b, 8) : Code(0x190u + b - 144u, 9); }
        void Symbol(uint32_t symbol) { symbol < 280 ? Code(symbol - 256u, 7) : Code(0xC0u + symbol - 280u, 8); }
        void Match(uint32_t length, uint32_t distance)
        {
            static const uint16_t lengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
            static const uint16_t distanceBase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,   25,
                                                    33,   49,   65,   97,   129,  193,   257,   385,   513,  769,
                                                    1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
            int i = 28;
            while (lengthBase[i] > length)
                i--;
            Symbol(257u + i);
            Bits(length - lengthBase[i], i < 8 || i == 28 ? 0 : (i - 4) / 4);
            int d = 29;
            while (distanceBase[d] > distance)
                d--;
            Code(d, 5);
            Bits(distance - distanceBase[d], d < 4 ? 0 : (d - 2) / 2);
        }
    } w;
    w.Bits(1, 1); // the last block
    w.Bits(1, 2); // fixed codes
    uint64_t at = 0;
    for (; at < length && at < period && at < damageAt; at++)
        w.Literal(PeriodicByte(at, period));
    while (at < length && at < damageAt) {
        uint64_t left = std::min(length, damageAt) - at;
        if (left < 3) {
            w.Literal(PeriodicByte(at++, period));
            continue;
        }
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, 258));
        if (left - n == 1 || left - n == 2)
            n -= 3; // leaves a last match of 4 or 5
        w.Match(n, period);
        at += n;
    }
    if (damageAt < length) {
        w.Symbol(257); // a length of 3 ...
        w.Code(30, 5); // ... with a distance code that does not exist
    }
    w.Symbol(256);
    if (w.count)
        w.Bits(0, 8 - w.count);
    uint32_t adler = 1;
    ForEachPiece(length, period, [&](uint64_t, const unsigned char* data, uint32_t n) { adler = Adler32(adler, data, n); });
    for (int shift = 24; shift >= 0; shift -= 8)
        w.out.push_back(static_cast<unsigned char>(adler >> shift));
    return w.out;
}

// True when the file at path holds exactly the periodic content [0, length).
inline ::testing::AssertionResult HoldsPeriodic(const std::wstring& path, uint64_t length, uint32_t period)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::testing::AssertionFailure() << "cannot open " << vt::Narrow(path);
    LARGE_INTEGER size;
    bool sized = GetFileSizeEx(file, &size);
    uint64_t differsAt = UINT64_MAX;
    std::vector<unsigned char> read(1u << 20);
    if (sized && static_cast<uint64_t>(size.QuadPart) == length)
        ForEachPiece(length, period, [&](uint64_t at, const unsigned char* data, uint32_t n) {
            DWORD got = 0;
            if (differsAt == UINT64_MAX
                && (!ReadFile(file, read.data(), n, &got, nullptr) || got != n || memcmp(read.data(), data, n) != 0))
                differsAt = at;
        });
    CloseHandle(file);
    if (!sized || static_cast<uint64_t>(size.QuadPart) != length)
        return ::testing::AssertionFailure() << vt::Narrow(path) << " holds " << size.QuadPart << " bytes, not " << length;
    if (differsAt != UINT64_MAX)
        return ::testing::AssertionFailure() << vt::Narrow(path) << " differs in the MiB from " << differsAt;
    return ::testing::AssertionSuccess();
}

// A table row for a stream made here (the bytes must outlive the row).
inline PayloadEntry RowFor(const PayloadEntry& model, const std::vector<unsigned char>& stream, uint32_t size,
                           FILETIME time)
{
    PayloadEntry row = model;
    row.stream = stream.data();
    row.compressedLength = static_cast<uint32_t>(stream.size());
    row.streamCheck = Adler32(1, stream.data(), row.compressedLength);
    row.size = size;
    row.lastWrite = time;
    return row;
}

// Every WriteFile of the code under test (through this program's import),
// as it was asked and as it went; the calls go through unchanged.
class WriteCalls : public vt::ImportWatch<WriteCalls> {
public:
    struct Call {
        DWORD asked;
        DWORD written;
        bool ok;
    };
    WriteCalls() { Watch("WriteFile", reinterpret_cast<void*>(&Write)); }
    // The calls that wrote a whole buffer of n bytes.
    int Whole(DWORD n) const
    {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [n](const Call& c) { return c.ok && c.asked == n && c.written == n; }));
    }
    std::vector<Call> calls;

private:
    static BOOL WINAPI Write(HANDLE file, LPCVOID data, DWORD asked, LPDWORD written, LPOVERLAPPED overlapped)
    {
        WriteCalls* self = Current();
        DWORD got = 0;
        BOOL ok = self->Real<decltype(&WriteFile)>(0)(file, data, asked, written ? written : &got, overlapped);
        DWORD error = GetLastError();
        self->calls.push_back({asked, written ? *written : got, ok != FALSE});
        SetLastError(error);
        return ok;
    }
};

// Seconds since a start tick.
inline double SecondsSince(DWORD start)
{
    return (GetTickCount() - start) / 1000.0;
}

} // namespace extract_test
