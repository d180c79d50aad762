// Whole-process behaviour of the framework: the loop's exit code, ending the
// application, a quit taken inside a wait, and the debug lines of failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testlib.h"

namespace {

std::wstring ProbeCommand(const wchar_t* mode)
{
    return std::wstring(L"\"") + VELTO_TEST_BIN_W L"\\wfprobe.exe\" " + mode;
}

DWORD RunProbe(const wchar_t* mode)
{
    vt::Process p;
    if (!p.Start(ProbeCommand(mode)))
        return 0xFFFFFFF0;
    return p.Wait(60000);
}

TEST(Process, ExitCodes)
{
    struct Case {
        const wchar_t* mode;
        DWORD code;
    } const cases[] = {
        {L"exitcode", 23},  // the main window's destruction ends RunLoop with exitCode
        {L"other", 24},     // another window's destruction posted no quit
        {L"end", 0},        // EndApplication with a main window: exit code 0 through the loop
        {L"end-early", 0},  // ... without one: ExitProcess(0)
        {L"end-dead", 0},   // ... with one whose window is gone: ExitProcess(0)
        {L"pump", 0},       // main window destroyed inside PumpMessagesFor: the loop still ends
        {L"peek", 0},       // ... and inside ProcessPendingMessages
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vt::Narrow(c.mode));
        EXPECT_EQ(RunProbe(c.mode), c.code); // STILL_ACTIVE (259) means the loop never ended
    }
}

// A main window that cannot be made ends the loop at once with the exit code;
// the child's own line shows that it really got past the loop.
TEST(Process, FailedMainWindowEndsTheLoop)
{
    vt::DebugRun run = vt::RunCapturingDebugOutput(ProbeCommand(L"nomain"), 30000);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 29u) << "1 means the child was ended after 30 s: the loop waited for ever";
    bool sawEnd = false;
    for (const vt::DebugLine& line : run.lines)
        sawEnd |= line.bytes.size() > 9 && line.bytes.substr(9) == "wfprobe: the loop returned 29\n";
    EXPECT_TRUE(sawEnd);
}

// An overlapped window with the untouched rectangle asks for the system's
// default position: the first such window of a process then opens at the
// position its starter gave (a window at 0, 0 would not).
TEST(Process, UntouchedRectangleAsksForTheDefaultPosition)
{
    std::wstring command = ProbeCommand(L"defaultpos");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USEPOSITION;
    startup.dwX = 123;
    startup.dwY = 77;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    DWORD code = 0xFFFFFFF0;
    if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    else
        TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(code, 123077u) << "x * 1000 + y of the child's window";
}

// The second subclass object on a window is refused, and messages still
// reach the window once: the child's line and exit code show it did not die
// of a recursion (which reports exit code 0 here).
TEST(Process, TwoSubclassesOnOneWindow)
{
    vt::DebugRun run = vt::RunCapturingDebugOutput(ProbeCommand(L"twosub"), 30000);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 31u);
    bool sawLine = false;
    for (const vt::DebugLine& line : run.lines)
        sawLine |= line.bytes.size() > 9 && line.bytes.substr(9) == "wfprobe: second attach 0, text kept\n";
    EXPECT_TRUE(sawLine);
}

// The texts of a run's log lines, without their time and process id.
std::vector<std::string> LogTexts(const std::wstring& path)
{
    std::vector<std::string> texts;
    for (const std::string& line : vt::ReadLines(path)) {
        size_t at = line.find("] ");
        texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return texts;
}

// With the boxes suppressed, no box of the framework shows, the out-of-memory
// one neither: each says its text in the log (UTF-8, one line) and answers
// as a user who read nothing would, and the program ends by itself.
TEST(Process, SuppressedBoxesShowNothingAndLogTheirText)
{
    vt::TestFolder folder(L"quiet-boxes");
    const std::wstring log = folder / L"quiet.log";
    vt::Process p;
    ASSERT_TRUE(p.Start(ProbeCommand((L"quiet " + log).c_str())));
    bool boxSeen = false;
    vt::WaitUntil([&] {
        for (HWND window : vt::TopLevelWindows()) {
            char cls[32] = "";
            GetClassNameA(window, cls, sizeof cls);
            boxSeen |= vt::ProcessOfWindow(window) == p.Id() && !strcmp(cls, "#32770");
        }
        return boxSeen || p.Wait(0) != STILL_ACTIVE;
    }, vt::kGiveUpMs);
    EXPECT_FALSE(boxSeen) << "a box was shown";
    EXPECT_EQ(1u, p.Wait(vt::kGiveUpMs)) << "the end of memory that runs out";
    // The ANSI text as this system's code page reads it.
    wchar_t ansi[32] = L"";
    MultiByteToWideChar(CP_ACP, 0, "caf\xe9 ansi", -1, ansi, 32);
    const std::vector<std::string> expected = {
        "message: " + vt::Narrow(ansi),
        "message: wide \xe6\x97\xa5",
        "message: utf8 \xe3\x83\x99  second line",
        "answers 1 2 1", // IDOK, IDCANCEL, IDOK
        "message: Out of memory: the program must end.",
        "exit 1: out of memory",
    };
    EXPECT_EQ(expected, LogTexts(log));
}

TEST(Process, FailuresWriteTheirDebugLines)
{
    vt::DebugRun run = vt::RunCapturingDebugOutput(ProbeCommand(L"debuglines"));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    bool sawInitApp = false, sawCreate = false;
    for (const vt::DebugLine& line : run.lines) {
        // "ssss.hh: " then the text.
        std::string text = line.bytes.size() > 9 ? line.bytes.substr(9) : "";
        sawInitApp |= text == "*** TApp::InitApp RegisteClass Failed(1410) ***\n";
        sawCreate |= text == "*** TWin::CreateW Failed(1411) ***\n";
    }
    EXPECT_TRUE(sawInitApp);
    EXPECT_TRUE(sawCreate);
}

} // namespace
