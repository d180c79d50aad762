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

inline void ResetError()
{
    ExtractError = {};
}

// Seconds since a start tick, for "about 1 s" checks that only need a lower bound.
inline double SecondsSince(DWORD start)
{
    return (GetTickCount() - start) / 1000.0;
}

} // namespace extract_test
