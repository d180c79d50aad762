// The guard word is seeded afresh in every process, and an overrun local
// array ends the process with STATUS_STACK_BUFFER_OVERRUN when its function
// returns, before anything after it runs.
#include <gtest/gtest.h>

#include <string>

#include "testlib.h"

namespace {
const std::wstring kChild = L"\"" VELTO_TEST_BIN_W L"\\stackguard_child.exe\"";
constexpr const char* kUnseeded = "2f8b4d17"; // the guard's value before it is seeded

// Runs the child; its exit code, or STILL_ACTIVE when it did not end in time.
DWORD RunChild(const std::wstring& mode, const std::wstring& file)
{
    vt::Process child;
    if (!child.Start(kChild + L" " + mode + L" \"" + file + L"\""))
        return ~0u;
    return child.Wait(30000);
}

TEST(StackGuard, SeededAfreshInEveryProcess)
{
    vt::TestFolder folder(L"stackguard");
    std::string first, second;
    ASSERT_EQ(RunChild(L"guard", folder / L"1.txt"), 0u);
    ASSERT_EQ(RunChild(L"guard", folder / L"2.txt"), 0u);
    ASSERT_TRUE(vt::ReadBytes(folder / L"1.txt", &first));
    ASSERT_TRUE(vt::ReadBytes(folder / L"2.txt", &second));
    EXPECT_EQ(first.size(), 8u);
    EXPECT_NE(first, kUnseeded);
    EXPECT_NE(second, kUnseeded);
    EXPECT_NE(first, "00000000");
    EXPECT_NE(first, second);
}

TEST(StackGuard, OverrunEndsTheProcessAtOnce)
{
    vt::TestFolder folder(L"stackguard");
    std::wstring marker = folder / L"marker.txt";
    EXPECT_EQ(RunChild(L"smash", marker), static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN));
    std::string text;
    ASSERT_TRUE(vt::ReadBytes(marker, &text));
    EXPECT_EQ(text, "before") << "the child got to the overrun and no further";
}
} // namespace
