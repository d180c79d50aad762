// What a test of a whole install checks: every payload file in the folder,
// with its release time.  For test programs that link the installer library.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "payload.h"
#include "testlib.h"

namespace vt {

inline void ExpectInstalled(const std::wstring& folder)
{
    for (const PayloadEntry& row : kPayloadTable) {
        const std::wstring path = folder + L"\\" + Widen(row.name);
        EXPECT_TRUE(Exists(path)) << row.name;
        EXPECT_EQ(AsUint64(row.lastWrite), AsUint64(LastWriteTime(path))) << row.name;
    }
}

} // namespace vt
