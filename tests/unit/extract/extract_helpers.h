// Shared by the extraction tests: the payload rows and what they expand to.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "instcore.h"
#include "testlib.h"

namespace extract_test {


// The decompressed content of one payload row.
inline std::string Expand(const PayloadEntry& row)
{
    std::string out(64 << 20, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(out.data()), &size, row.stream, row.compressedLength));
    out.resize(size);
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

// Seconds since a start tick.
inline double SecondsSince(DWORD start)
{
    return (GetTickCount() - start) / 1000.0;
}

} // namespace extract_test
