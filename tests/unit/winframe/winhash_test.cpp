// The window table's key and match: a handle finds exactly its own object.
#include <gtest/gtest.h>

#include "wftest.h"

namespace {

HWND FakeHandle(UINT_PTR v) { return reinterpret_cast<HWND>(v); }

TEST(WinHash, WindowKey)
{
    EXPECT_EQ(WindowKey(nullptr), 0u);
    EXPECT_EQ(WindowKey(FakeHandle(1)), 0xF3F77D13u);
    EXPECT_EQ(WindowKey(FakeHandle(0x10)), 0x3F77D130u);               // modulo 2^32
    EXPECT_EQ(WindowKey(FakeHandle(0xFFFFFFFF)), 0x0C0882EDu);         // -0xF3F77D13
}

TEST(WinHash, FindsTheObjectHoldingTheHandle)
{
    TestApp();
    TWinHashTbl table(1009);
    table.ownsEntries = false; // the objects live on the stack
    TWin a, b, zero;
    a.handle = FakeHandle(0x1234);
    b.handle = FakeHandle(0x5678);
    table.Insert(&a, WindowKey(a.handle));
    table.Insert(&b, WindowKey(b.handle));
    table.Insert(&zero, WindowKey(nullptr));
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table.FindWindowObj(FakeHandle(0x1234)), &a);
    EXPECT_EQ(table.FindWindowObj(FakeHandle(0x5678)), &b);
    EXPECT_EQ(table.FindWindowObj(FakeHandle(0x9ABC)), nullptr);
    EXPECT_EQ(table.FindWindowObj(nullptr), &zero);
    EXPECT_EQ(zero.prior, &table.buckets[0]) << "handle 0 lands in bucket 0";

    // Same key, other handle: told apart by the match.
    b.handle = FakeHandle(0x1234);
    table.Remove(&b);
    table.Insert(&b, WindowKey(FakeHandle(0x5678)));
    EXPECT_EQ(table.FindWindowObj(FakeHandle(0x5678)), nullptr);

    for (TWin* w : {&a, &b, &zero}) {
        table.Remove(w);
        w->handle = nullptr;
    }
    EXPECT_EQ(table.Count(), 0);
}

} // namespace
