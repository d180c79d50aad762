// setup.exe as a user runs it: a silent install into a named folder, and the
// debug line it leaves when a target file cannot be replaced.
#include <gtest/gtest.h>

#include <string>

#include "payload.h"
#include "testlib.h"

namespace {

std::wstring SetupCommand(const std::wstring& arguments)
{
    return L"\"" VELTO_SETUP_EXE_W L"\" " + arguments;
}

TEST(SilentInstall, InstallsIntoAJapaneseFolderWithBlanks)
{
    vt::TestFolder base(L"e2e-\u65e5\u672c\u8a9e");
    std::wstring folder = base / L"\u30d9\u30eb\u30c8 \u30e1\u30c3\u30bb\u30f3\u30b8\u30e3\u30fc";
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + folder + L"\"")));
    ASSERT_EQ(0u, setup.Wait(60000));
    for (const PayloadEntry& row : kPayloadTable) {
        std::wstring path = folder + L"\\" + vt::Widen(row.name);
        EXPECT_TRUE(vt::Exists(path)) << row.name;
        EXPECT_EQ(vt::AsUint64(row.lastWrite), vt::AsUint64(vt::LastWriteTime(path))) << row.name;
    }
}

TEST(SilentInstall, ATargetThatStaysLockedLeavesADebugLineWithItsPath)
{
    vt::TestFolder folder(L"e2e-locked");
    std::wstring target = folder / L"velto.chm";
    vt::FileHolder holder(target, 0);
    ASSERT_TRUE(holder.Held());

    DWORD start = GetTickCount();
    vt::DebugRun run = vt::RunCapturingDebugOutput(SetupCommand(L"/SILENT /INSTDIR=" + folder.Path()));
    ASSERT_TRUE(run.started);
    EXPECT_NE(0u, run.exitCode);
    EXPECT_GE(GetTickCount() - start, 5000u) << "silent: eleven attempts, each followed by 500 ms";

    std::wstring expected = L"dst(" + target + L") open err(20)\n"; // 0x20: sharing violation
    bool found = false;
    for (const vt::DebugLine& line : run.lines) {
        // "%04d.%02d: " then the message.
        if (line.wide.size() > 9 && line.wide.substr(line.wide.size() - expected.size()) == expected) {
            found = true;
            EXPECT_EQ(L'.', line.wide[4]);
            EXPECT_EQ(L": ", line.wide.substr(7, 2));
        }
    }
    EXPECT_TRUE(found) << "no line ending in " << vt::Narrow(expected);
    EXPECT_FALSE(vt::Exists(folder / L"vtremove.exe")) << "nothing after the failed file";
}

} // namespace
