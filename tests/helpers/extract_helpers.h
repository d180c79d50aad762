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
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        std::wstring name = data.cFileName;
        for (const wchar_t* suffix : {kPartSuffix, kNewSuffix, kOldSuffix})
            if (name.size() > wcslen(suffix) && name.compare(name.size() - wcslen(suffix), std::wstring::npos, suffix) == 0)
                found.push_back(vt::Narrow(name));
    } while (FindNextFileW(search, &data));
    FindClose(search);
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
class WriteOpens {
public:
    explicit WriteOpens(std::wstring path, std::function<void(int)> onFailed = nullptr)
        : path_(std::move(path)), onFailed_(std::move(onFailed))
    {
        Current() = this;
        hook_ = std::make_unique<vt::ImportHook>("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&Open));
    }
    ~WriteOpens()
    {
        hook_.reset();
        Current() = nullptr;
    }
    bool Watching() const { return hook_->Real() != nullptr; }
    int Count() const { return count_; }

private:
    static WriteOpens*& Current()
    {
        static WriteOpens* current = nullptr;
        return current;
    }
    static HANDLE WINAPI Open(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE model)
    {
        WriteOpens* self = Current();
        auto real = reinterpret_cast<decltype(&CreateFileW)>(self->hook_->Real());
        HANDLE file = real(name, access, share, security, disposition, flags, model);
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
    std::unique_ptr<vt::ImportHook> hook_;
};

// Seconds since a start tick.
inline double SecondsSince(DWORD start)
{
    return (GetTickCount() - start) / 1000.0;
}

} // namespace extract_test
