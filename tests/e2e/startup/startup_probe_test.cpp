// setup.exe's start-up (runtime/), in a probe linked as setup.exe is: the
// constructors in priority order with the stack guard seeded before them,
// a fresh guard in each process, a static object's destructor at exit, and
// WinMain's command line and show command as Windows' own start-up gives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testlib.h"

namespace {
const std::wstring kProbe = VELTO_TEST_BIN_W L"\\startup_probe.exe";

// Runs the probe with this command line and show setting; its report, keyed.
std::map<std::string, std::string> RunProbe(const std::wstring& commandLine, const std::wstring& out,
                                            WORD show = 0, bool useShow = false)
{
    SetEnvironmentVariableW(L"VELTO_PROBE_OUT", out.c_str());
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (useShow) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = show;
    }
    PROCESS_INFORMATION pi = {};
    std::wstring line = commandLine;
    std::map<std::string, std::string> report;
    if (!CreateProcessW(kProbe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "the probe did not start: " << GetLastError();
        return report;
    }
    WaitForSingleObject(pi.hProcess, vt::kGiveUpMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
    std::ifstream in(std::filesystem::path(out), std::ios::binary);
    std::string key, rest;
    while (in >> key && std::getline(in, rest))
        report[key] = rest.empty() ? rest : rest.substr(1);
    return report;
}

const std::wstring kQuotedName = L"\"" + kProbe + L"\"";

TEST(StartupProbe, ConstructorsRunByPriorityAfterTheSeedAndTheDestructorAtExit)
{
    vt::TestFolder folder(L"startup-probe");
    auto report = RunProbe(kQuotedName, folder.Path() + L"\\1.txt");
    EXPECT_EQ(report["order"], "102,200,300,static");
    EXPECT_EQ(report["seeded"], "1") << "the guard was not seeded before the constructors after the seed's";
    EXPECT_EQ(report["destroyed"], "1") << "a static object's destructor did not run at exit";
}

TEST(StartupProbe, TheStackGuardDiffersInEachProcess)
{
    vt::TestFolder folder(L"startup-probe-guard");
    auto first = RunProbe(kQuotedName, folder.Path() + L"\\1.txt");
    auto second = RunProbe(kQuotedName, folder.Path() + L"\\2.txt");
    ASSERT_FALSE(first["guard"].empty());
    EXPECT_NE(first["guard"], "2f8b4d17");
    EXPECT_NE(first["guard"], second["guard"]);
}

// WinMain gets the command line after the program's name and the blanks
// after it, the rest exactly as written.
TEST(StartupProbe, WinMainGetsTheArgumentsAsWritten)
{
    vt::TestFolder folder(L"startup-probe-args");
    const std::wstring out = folder.Path() + L"\\args.txt";
    struct Row {
        const char* what;
        std::wstring line;
        std::string args;
    } rows[] = {
        {"quoted name, no arguments", kQuotedName, ""},
        {"quoted name, quotes and a tab kept", kQuotedName + L" /A \"two words\"\tx\t\"", "/A \"two words\"\tx\t\""},
        {"blanks after the name skipped", kQuotedName + L" \t  /B", "/B"},
        {"quoted name without a blank after it", kQuotedName + L"/C", "/C"},
        {"unquoted name ends at the first blank", L"probe.exe /D \"x\"", "/D \"x\""},
        {"unquoted name ends at a tab", L"probe.exe\t/E", "/E"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RunProbe(row.line, out)["args"], "[" + row.args + "]") << row.what;
}

TEST(StartupProbe, WinMainGetsTheShowCommand)
{
    vt::TestFolder folder(L"startup-probe-show");
    const std::wstring out = folder.Path() + L"\\show.txt";
    EXPECT_EQ(RunProbe(kQuotedName, out)["show"], std::to_string(SW_SHOWDEFAULT)) << "no show command given";
    EXPECT_EQ(RunProbe(kQuotedName, out, SW_SHOWNORMAL, true)["show"], std::to_string(SW_SHOWNORMAL));
    EXPECT_EQ(RunProbe(kQuotedName, out, SW_SHOWMINNOACTIVE, true)["show"], std::to_string(SW_SHOWMINNOACTIVE));
    EXPECT_EQ(RunProbe(kQuotedName, out, SW_SHOWMINIMIZED, true)["show"], std::to_string(SW_SHOWMINIMIZED));
}
} // namespace
