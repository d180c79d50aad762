// setup.exe as a user runs it: a silent install into a named folder, the
// debug line it leaves when a target file cannot be replaced, and the usage
// message of a start that names no folder.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "installed.h"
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
    vt::ExpectInstalled(folder);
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
        if (line.wide.size() >= expected.size() + 9 && line.wide.substr(line.wide.size() - expected.size()) == expected) {
            found = true;
            EXPECT_EQ(L'.', line.wide[4]);
            EXPECT_EQ(L": ", line.wide.substr(7, 2));
        }
    }
    EXPECT_TRUE(found) << "no line ending in " << vt::Narrow(expected);
    EXPECT_FALSE(vt::Exists(folder / L"vtremove.exe")) << "nothing after the failed file";
}

// --- Long folders --------------------------------------------------------------------------

// base + "\\" + components, exactly `bytes` long (base is ASCII here), with
// every folder but the last one made.  Linux takes at most 255 bytes in one
// path component, so a long folder takes several.
std::wstring LongFolderWithParents(const std::wstring& base, size_t bytes)
{
    std::wstring path = base;
    for (wchar_t letter = L'a';; letter++) {
        size_t left = bytes - vt::Narrow(path).size() - 1;
        size_t take = left <= 200 ? left : 150;
        if (take < left)
            CreateDirectoryW((path + L"\\" + std::wstring(take, letter)).c_str(), nullptr);
        path += L"\\" + std::wstring(take, letter);
        if (take == left)
            return path;
    }
}

// The command line takes a folder of up to 778 bytes, but every file path
// must fit 779 bytes: with the 12-byte names of the payload, 766 is the
// longest folder.  Longer ones are refused with exit code 1 before anything
// is made, instead of installing part of the payload (or running past the
// path buffer).
TEST(SilentInstall, AFolderTooLongForThePayloadIsRefusedWithNothingWritten)
{
    vt::TestFolder base(L"e2e-long");
    for (size_t bytes : {767u, 778u}) {
        SCOPED_TRACE(bytes);
        std::wstring folder = LongFolderWithParents(base.Path(), bytes);
        ASSERT_EQ(bytes, folder.size());
        vt::Process setup;
        ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + folder + L"\"")));
        EXPECT_EQ(1u, setup.Wait(60000)) << "kind 1: the folder";
        EXPECT_FALSE(vt::Exists(folder)) << "the folder was made";
        vt::RemoveTree(base.Path() + L"\\a");
    }
}

TEST(SilentInstall, TheLongestFolderThatFitsTakesAllSevenFiles)
{
    vt::TestFolder base(L"e2e-longest");
    std::wstring folder = LongFolderWithParents(base.Path(), 766);
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + folder + L"\"")));
    ASSERT_EQ(0u, setup.Wait(60000));
    // The exit code alone could hide a crash: the files must be there.
    vt::ExpectInstalled(folder);
}

// --- Without a folder: the usage message -----------------------------------------------

TEST(Usage, AStartWithoutAFolderOrWithHelpShowsTheUsageMessage)
{
    const std::wstring usage = L"Velto_installer usage\r\n"
                               L"  /SILENT ... silent install mode\r\n"
                               L"  /INSTDIR=\"path\" ... default path\r\n"
                               L"  /HELP ... show help(this message)";
    vt::TestFolder folder(L"e2e-usage");
    for (std::wstring arguments : {std::wstring(), std::wstring(L"/HELP"),
                                   L"/HELP /SILENT /INSTDIR=" + folder.Path()}) {
        SCOPED_TRACE(vt::Narrow(L"arguments: " + arguments));
        vt::Process setup;
        ASSERT_TRUE(setup.Start(SetupCommand(arguments)));
        HWND box = vt::WaitForCaption(setup.Id(), L"msg", 20000);
        ASSERT_NE(nullptr, box) << "no message box with the caption msg";
        EXPECT_EQ(usage, vt::MessageBoxText(box));
        EXPECT_EQ(STILL_ACTIVE, setup.Wait(0)) << "it waits for the user";
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        EXPECT_EQ(0u, setup.Wait(20000));
    }
    EXPECT_FALSE(vt::Exists(folder / L"velto.exe")) << "/HELP installs nothing";
}

} // namespace
