// One run of the real setup.exe for the end-to-end tests: the product key
// and the product's links cleared before and after, the sample product's
// start log in the test's folder (the installed product inherits the
// variable through setup.exe), and whatever the run started ended afterwards.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "../../install/exitcodes.h"
#include "testlib.h"

namespace vt {

inline std::wstring SetupCommand(const std::wstring& arguments)
{
    return L"\"" VELTO_SETUP_EXE_W L"\" " + arguments;
}

// The links an install makes, by Shell Folders value.
inline std::wstring StartupLink() { return ShellFolder(L"Startup") + L"\\VELTO for Win.lnk"; }
inline std::wstring DesktopLink() { return ShellFolder(L"Desktop") + L"\\VELTO for Win.lnk"; }
inline std::wstring ProgramsFolder() { return ShellFolder(L"Programs") + L"\\Velto for Win"; }

inline void RemoveProductLinks()
{
    DeleteFileW(StartupLink().c_str());
    DeleteFileW(DesktopLink().c_str());
    RemoveTree(ProgramsFolder());
}

class SetupRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        EndProductProcesses();
        ClearProductValues();
        RemoveProductLinks();
        ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", Log().c_str()));
    }
    void TearDown() override
    {
        setup_.Kill();
        EndProductProcesses();
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", nullptr);
        ClearProductValues();
        RemoveProductLinks();
    }

    bool Start(const std::wstring& arguments) { return setup_.Start(SetupCommand(arguments)); }
    // The shown setup dialog of the run, waited for.
    HWND Dialog() { return WaitForSetupDialog(setup_.Id(), kGiveUpMs); }
    DWORD Pid() const { return setup_.Id(); }

    std::wstring Log() const { return folder_ / L"starts.log"; }
    // The command lines the product was started with, in order.
    std::vector<std::string> Starts() const { return ReadLines(Log()); }
    // Waits until the product has been started n times.
    bool WaitForStarts(size_t n, DWORD ms = kGiveUpMs)
    {
        return WaitUntil([&] { return Starts().size() >= n; }, ms);
    }
    // Waits until the product has been started n times and its window is
    // up, then ends it (the next run would otherwise find it running).
    void EndStartedProduct(size_t n)
    {
        EXPECT_TRUE(WaitForStarts(n));
        EXPECT_TRUE(WaitUntil([] { return !ProductProcesses().empty(); }, kGiveUpMs));
        EndProductProcesses();
    }
    // The start line of the product installed in folder with a switch ("" for none).
    static std::string StartLine(const std::wstring& folder, const char* option)
    {
        std::string line = "\"";
        line += Narrow(folder);
        line += "\\velto.exe\" ";
        line += option;
        return line;
    }

    TestFolder folder_{L"e2e-run"};
    Process setup_;
};

} // namespace vt
