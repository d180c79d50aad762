// Whole-process behaviour of the framework: the loop's exit code, ending the
// application, a quit taken inside a wait, and the debug lines of failures.
#include <gtest/gtest.h>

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
