// The hand-over between a first copy and an elevated copy.  The two-process
// tests run the stand-in setup program (elevate_standin.cpp) twice for real:
// the first copy starts the second with "runas", which Wine does at once.
// Each copy logs its steps; the tests read the log, the dialogs' controls and
// the sample product's start log.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "elevate.h"
#include "instapp.h"
#include "instdlg.h"
#include "launch.h"
#include "resource_ids.h"
#include "testlib.h"

namespace {

const std::wstring kStandIn = std::wstring(VELTO_TEST_BIN_W) + L"\\elevate_standin.exe";
const std::wstring kSampleProduct = std::wstring(VELTO_SAMPLE_PAYLOAD_W) + L"\\velto.exe";

std::string Hex8(HWND window)
{
    char text[16];
    snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
    return text;
}

std::vector<std::string> ReadLines(const std::wstring& path)
{
    std::string bytes;
    std::vector<std::string> lines;
    if (!vt::ReadBytes(path, &bytes))
        return lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

// A folder with a copy of the sample product in it.
class ProductFolder {
public:
    explicit ProductFolder(const std::wstring& name) : folder_(name)
    {
        copied_ = CopyFileW(kSampleProduct.c_str(), Program().c_str(), TRUE) != 0;
    }
    bool Copied() const { return copied_; }
    std::wstring Path() const { return folder_.Path(); }
    std::wstring Program() const { return folder_ / L"velto.exe"; }

private:
    vt::TestFolder folder_;
    bool copied_ = false;
};

struct Copy {
    DWORD pid = 0;
    HWND dialog = nullptr;
};

// One run of the stand-in: its log, the product's start log, and the copies.
class HandOver : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Whatever a failed test left running.
        for (auto& [pid, process] : held_) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
        held_.clear();
        KillProducts();
    }

    // Holds a copy's process from the moment its id is known, so that its end
    // and exit code can be read however soon it ends.
    void Hold(DWORD pid)
    {
        if (held_.count(pid))
            return;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid))
            held_[pid] = p;
    }

    static BOOL CALLBACK CollectProduct(HWND window, LPARAM list)
    {
        char name[64];
        if (GetClassNameA(window, name, sizeof name) > 0 && strcmp(name, "velto_class") == 0) {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            reinterpret_cast<std::vector<DWORD>*>(list)->push_back(pid);
        }
        return TRUE;
    }
    static void KillProducts()
    {
        std::vector<DWORD> pids;
        EnumWindows(CollectProduct, reinterpret_cast<LPARAM>(&pids));
        for (DWORD pid : pids) {
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                TerminateProcess(p, 1);
                WaitForSingleObject(p, 10000);
                CloseHandle(p);
            }
        }
    }

    // Starts the stand-in with the given command line tail, logging to the test's log.
    bool Start(vt::Process& process, const std::wstring& tail, const std::wstring& program = kStandIn)
    {
        SetEnvironmentVariableW(L"VELTO_STANDIN_LOG", Log().c_str());
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", ProductLog().c_str());
        bool ok = process.Start(L"\"" + program + L"\"" + tail);
        SetEnvironmentVariableW(L"VELTO_STANDIN_LOG", nullptr);
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", nullptr);
        if (ok)
            Hold(process.Id());
        return ok;
    }

    // The first line of role's log (any process when pid is 0) that holds what.
    bool FindLine(const char* role, DWORD pid, const std::string& what, std::string* line = nullptr)
    {
        const std::string prefix = std::string(role) + " " + (pid ? std::to_string(pid) + " " : "");
        for (const std::string& l : ReadLines(Log())) {
            if (l.compare(0, prefix.size(), prefix) == 0 && l.find(what) != std::string::npos) {
                if (line)
                    *line = l;
                return true;
            }
        }
        return false;
    }
    bool WaitForLine(const char* role, DWORD pid, const std::string& what, std::string* line = nullptr,
                     DWORD ms = 20000)
    {
        for (DWORD waited = 0; waited < ms; waited += 50) {
            if (FindLine(role, pid, what, line))
                return true;
            Sleep(50);
        }
        return false;
    }
    // A copy's "created" line: its process id and dialog.
    bool WaitForCopy(const char* role, DWORD pid, Copy* copy)
    {
        std::string line;
        if (!WaitForLine(role, pid, " created hwnd=", &line))
            return false;
        unsigned long id = 0, hwnd = 0;
        if (sscanf(line.c_str() + strlen(role), " %lu created hwnd=%lx", &id, &hwnd) != 2)
            return false;
        copy->pid = id;
        copy->dialog = reinterpret_cast<HWND>(static_cast<UINT_PTR>(hwnd));
        Hold(id);
        return true;
    }
    // The elevated copy that the first copy has just started (not one of `not`).
    bool WaitForElevated(Copy* copy, DWORD notPid = 0)
    {
        for (DWORD waited = 0; waited < 20000; waited += 50) {
            for (const std::string& l : ReadLines(Log())) {
                unsigned long id = 0, hwnd = 0;
                if (sscanf(l.c_str(), "elevated %lu created hwnd=%lx", &id, &hwnd) == 2 && id != notPid) {
                    copy->pid = id;
                    copy->dialog = reinterpret_cast<HWND>(static_cast<UINT_PTR>(hwnd));
                    Hold(id);
                    return true;
                }
            }
            Sleep(50);
        }
        return false;
    }
    static bool WaitVisible(HWND window, bool visible, DWORD ms = 10000)
    {
        for (DWORD waited = 0; waited < ms; waited += 20) {
            if ((IsWindowVisible(window) != 0) == visible)
                return true;
            Sleep(20);
        }
        return false;
    }
    // A first copy whose elevation button was pressed: waits until the elevated
    // copy has taken over (its line holds tookOver) and the first copy is hidden.
    bool ElevateFromTheButton(vt::Process& first, Copy* a, Copy* b, const std::string& tookOver)
    {
        if (!Start(first, L"") || !WaitForCopy("first", first.Id(), a))
            return false;
        PostMessageW(a->dialog, WM_COMMAND, IDC_ELEVATE, 0);
        return WaitForElevated(b) && WaitForLine("elevated", b->pid, tookOver) && WaitVisible(a->dialog, false);
    }
    DWORD WaitForEnd(DWORD pid, DWORD ms = 20000)
    {
        auto found = held_.find(pid);
        if (found == held_.end())
            return 0xDEAD; // never held: its exit code is not known
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(found->second, ms) == WAIT_OBJECT_0)
            GetExitCodeProcess(found->second, &code);
        return code;
    }
    static std::string ButtonText(HWND dialog)
    {
        char text[64] = "";
        GetWindowTextA(GetDlgItem(dialog, IDOK), text, sizeof text);
        return text;
    }
    static std::string Checks(HWND dialog)
    {
        std::string s;
        for (int id : {IDC_EXTRACT_ONLY_CHECK, IDC_STARTUP, IDC_DESKTOP, IDC_NO_FW_CONFIRM})
            s += std::to_string(IsDlgButtonChecked(dialog, id));
        return s;
    }
    static void SetChecks(HWND dialog, const char* pattern)
    {
        int i = 0;
        for (int id : {IDC_EXTRACT_ONLY_CHECK, IDC_STARTUP, IDC_DESKTOP, IDC_NO_FW_CONFIRM})
            SendDlgItemMessageW(dialog, id, BM_SETCHECK, pattern[i++] == '1' ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    static std::wstring FolderText(HWND dialog)
    {
        wchar_t text[600] = L"";
        GetDlgItemTextW(dialog, IDC_INSTALL_FOLDER, text, 600);
        return text;
    }

    // The sample product's start lines.
    std::vector<std::string> Starts()
    {
        std::vector<std::string> lines = ReadLines(ProductLog());
        for (std::string& l : lines) {
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
        }
        return lines;
    }
    bool WaitForStart(std::string* line)
    {
        for (int i = 0; i < 400; i++) {
            std::vector<std::string> s = Starts();
            if (!s.empty()) {
                *line = s[0];
                return true;
            }
            Sleep(50);
        }
        return false;
    }

    std::wstring Log() const { return logs_ / L"standin.log"; }
    std::wstring ProductLog() const { return logs_ / L"product-starts.log"; }

    vt::TestFolder logs_{L"elevate-logs"};
    std::map<DWORD, HANDLE> held_;
};

std::string Switch(int launchMode) { return vt::Narrow(LaunchSwitch(launchMode)); }

// Elevation from the install (imm 1): the elevated copy takes the choices and
// the folder, hides the first copy before its send returns, installs at once
// and hands the start back; the first copy starts the product from the folder
// it was sent and ends; the elevated copy stays in mode 3 without starting it.
TEST_F(HandOver, ImmediateInstallHandsTheStartBack)
{
    ProductFolder folder(L"elevate-imm \u00e9");
    ASSERT_TRUE(folder.Copied());
    vt::Process first;
    ASSERT_TRUE(Start(first, L""));
    Copy a;
    ASSERT_TRUE(WaitForCopy("first", first.Id(), &a));
    // Unlike every default: 1142 on, 1137 off, 1139 on, 1141 off.
    SetChecks(a.dialog, "1010");
    ASSERT_TRUE(SetDlgItemTextW(a.dialog, IDC_INSTALL_FOLDER, folder.Path().c_str()));
    ASSERT_EQ("1010", Checks(a.dialog));
    PostMessageW(a.dialog, WM_COMMAND, IDOK, 0);

    Copy b;
    ASSERT_TRUE(WaitForElevated(&b));
    std::string created;
    ASSERT_TRUE(FindLine("elevated", b.pid, " created ", &created));
    EXPECT_NE(std::string::npos, created.find("/runas=" + Hex8(a.dialog) + ",imm=1")) << created;
    std::string took;
    ASSERT_TRUE(WaitForLine("elevated", b.pid, "took over", &took));
    EXPECT_NE(std::string::npos, took.find("imm=1 checks=1010 parent-visible=0 folder=")) << took;
    EXPECT_NE(std::string::npos, took.find("folder=" + vt::Narrow(folder.Path()))) << took;
    EXPECT_TRUE(FindLine("first", a.pid, "hidden"));

    std::string installed;
    ASSERT_TRUE(WaitForLine("elevated", b.pid, "installed mode=3", &installed));
    int launch = installed.find("launch=2") != std::string::npos ? kLaunchFirstRun : kLaunchInstalled;
    std::string done;
    ASSERT_TRUE(WaitForLine("first", a.pid, "done 1 " + std::to_string(launch), &done)) << installed;
    EXPECT_NE(std::string::npos, done.find("folder=" + vt::Narrow(folder.Path()))) << done;
    EXPECT_EQ(0u, WaitForEnd(a.pid)) << "the first copy ends after starting the product";
    EXPECT_TRUE(FindLine("first", a.pid, "launched=1"));
    EXPECT_TRUE(FindLine("first", a.pid, "end 0")) << "the first copy ran to its end";

    std::string start;
    ASSERT_TRUE(WaitForStart(&start)) << "the product was not started";
    EXPECT_EQ("\"" + vt::Narrow(folder.Program()) + "\" " + Switch(launch), start);

    // The elevated copy waits in mode 3, with the first copy's choices, and
    // started nothing itself.
    EXPECT_EQ("Finished", ButtonText(b.dialog));
    EXPECT_EQ("1010", Checks(b.dialog));
    EXPECT_EQ(folder.Path(), FolderText(b.dialog));
    EXPECT_EQ(STILL_ACTIVE, WaitForEnd(b.pid, 500));
    PostMessageW(b.dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, WaitForEnd(b.pid));
    EXPECT_EQ(1u, Starts().size()) << "only the first copy starts the product";
}

// The elevation button (imm 0): the elevated copy waits in mode 0 with the
// first copy's choices.  A folder changed there is the one sent back and the
// one the first copy starts the product from.
TEST_F(HandOver, WaitingCopySendsBackTheFolderItInstalledTo)
{
    ProductFolder given(L"elevate-given");
    ProductFolder changed(L"elevate-changed");
    ASSERT_TRUE(given.Copied());
    ASSERT_TRUE(changed.Copied());
    vt::Process first;
    ASSERT_TRUE(Start(first, L""));
    Copy a;
    ASSERT_TRUE(WaitForCopy("first", first.Id(), &a));
    // The other way round from the defaults' complement: 1142 off, 1137 on, 1139 off, 1141 on.
    SetChecks(a.dialog, "0101");
    ASSERT_TRUE(SetDlgItemTextW(a.dialog, IDC_INSTALL_FOLDER, given.Path().c_str()));
    PostMessageW(a.dialog, WM_COMMAND, IDC_ELEVATE, 0);

    Copy b;
    ASSERT_TRUE(WaitForElevated(&b));
    ASSERT_TRUE(WaitForLine("elevated", b.pid, "took over imm=0 checks=0101 parent-visible=0"));
    EXPECT_FALSE(IsWindowVisible(a.dialog));
    EXPECT_EQ("Start", ButtonText(b.dialog)) << "waits in mode 0";
    EXPECT_EQ(given.Path(), FolderText(b.dialog));
    Sleep(300);
    EXPECT_FALSE(FindLine("elevated", b.pid, "installed")) << "imm 0 does not start the install";

    ASSERT_TRUE(SetDlgItemTextW(b.dialog, IDC_INSTALL_FOLDER, changed.Path().c_str()));
    PostMessageW(b.dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitForLine("first", a.pid, "done 1 "));
    EXPECT_TRUE(FindLine("first", a.pid, "folder=" + vt::Narrow(changed.Path())));
    EXPECT_EQ(0u, WaitForEnd(a.pid));
    std::string start;
    ASSERT_TRUE(WaitForStart(&start));
    EXPECT_EQ(0u, start.find("\"" + vt::Narrow(changed.Program()) + "\" ")) << start;
    PostMessageW(b.dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, WaitForEnd(b.pid));
}

// Esc in the waiting elevated copy ends it, and the first copy with it,
// without starting the product.
TEST_F(HandOver, EscInTheWaitingCopyEndsBoth)
{
    vt::Process first;
    Copy a, b;
    ASSERT_TRUE(ElevateFromTheButton(first, &a, &b, "took over imm=0"));

    PostMessageW(GetDlgItem(b.dialog, IDC_INSTALL_FOLDER), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(0u, WaitForEnd(b.pid));
    EXPECT_TRUE(FindLine("elevated", b.pid, "end 0"));
    EXPECT_EQ(0u, WaitForEnd(a.pid));
    EXPECT_TRUE(FindLine("first", a.pid, "done 0 0"));
    EXPECT_FALSE(FindLine("first", a.pid, "launched="));
    EXPECT_TRUE(FindLine("first", a.pid, "end 0"));
    Sleep(300);
    EXPECT_TRUE(Starts().empty());
}

// A first copy whose elevated copy dies without a word is shown again, in
// the mode it had, and can elevate again.
TEST_F(HandOver, KillingTheElevatedCopyShowsTheFirstCopyAgain)
{
    vt::Process first;
    Copy a, b;
    ASSERT_TRUE(ElevateFromTheButton(first, &a, &b, "took over"));
    Sleep(600); // a few turns of the watch while the copy lives: still hidden
    EXPECT_FALSE(IsWindowVisible(a.dialog));

    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, b.pid);
    ASSERT_NE(nullptr, p);
    TerminateProcess(p, 9);
    WaitForSingleObject(p, 10000);
    CloseHandle(p);
    EXPECT_TRUE(WaitVisible(a.dialog, true)) << "the first copy stayed hidden";
    EXPECT_EQ("Start", ButtonText(a.dialog));
    EXPECT_EQ(STILL_ACTIVE, WaitForEnd(a.pid, 0));

    // A second try is watched and handed over like the first.
    PostMessageW(a.dialog, WM_COMMAND, IDC_ELEVATE, 0);
    Copy c;
    ASSERT_TRUE(WaitForElevated(&c, b.pid));
    ASSERT_TRUE(WaitForLine("elevated", c.pid, "took over"));
    ASSERT_TRUE(WaitVisible(a.dialog, false));
    PostMessageW(c.dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(0u, WaitForEnd(c.pid));
    EXPECT_EQ(0u, WaitForEnd(a.pid));
    EXPECT_TRUE(FindLine("first", a.pid, "done 0 0"));
}

// --- An option that names no first copy of this program --------------------------------

// Dialog 149 in this test program (another program file than the stand-in),
// counting what a copy taking it over would send from its thread: reading
// the check boxes and the folder, and the hand-over's own messages.  (The
// window manager sends other messages from other threads as windows come
// and go.)
int g_foreignSends = 0;
bool IsHandOverMessage(UINT m)
{
    return m == BM_GETCHECK || m == WM_GETTEXT || m == WM_SETTEXT || (m >= WM_INST_HIDE && m <= WM_INST_START);
}
LRESULT CALLBACK CountingItemProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (InSendMessage() && IsHandOverMessage(m))
        ++g_foreignSends;
    WNDPROC original = reinterpret_cast<WNDPROC>(GetPropW(w, L"vt-original"));
    return CallWindowProcW(original, w, m, wp, lp);
}
// The dialog's own title is read by the window manager: only the hand-over's
// messages count there.
INT_PTR CALLBACK CountingDialogProc(HWND, UINT m, WPARAM, LPARAM)
{
    if (InSendMessage() && m >= WM_INST_HIDE && m <= WM_INST_START)
        ++g_foreignSends;
    return FALSE;
}

struct RefusedCase {
    const char* label;
    enum { Zero, ZeroImm, Dead, Foreign, Empty, Garbage } target;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class Refused : public HandOver, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, EndsAtOnceWithoutTouchingTheWindow)
{
    const RefusedCase& c = GetParam();
    HWND foreign = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETUP), nullptr,
                                      CountingDialogProc, 0);
    ASSERT_NE(nullptr, foreign);
    for (int id : {IDC_INSTALL_FOLDER, IDC_EXTRACT_ONLY_CHECK, IDC_STARTUP, IDC_DESKTOP, IDC_NO_FW_CONFIRM}) {
        HWND item = GetDlgItem(foreign, id);
        SetPropW(item, L"vt-original", reinterpret_cast<HANDLE>(GetWindowLongPtrW(item, GWLP_WNDPROC)));
        SetWindowLongPtrW(item, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingItemProc));
    }
    ShowWindow(foreign, SW_SHOWNOACTIVATE);
    HWND dead = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(dead);
    ASSERT_FALSE(IsWindow(dead));

    std::wstring tail;
    switch (c.target) {
    case RefusedCase::Zero: tail = L" /runas=0"; break;
    case RefusedCase::ZeroImm: tail = L" /runas=00000000,imm=1"; break;
    case RefusedCase::Dead: tail = L" /runas=" + vt::Widen(Hex8(dead)) + L",imm=1"; break;
    case RefusedCase::Foreign: tail = L" /runas=" + vt::Widen(Hex8(foreign)) + L",imm=1"; break;
    case RefusedCase::Empty: tail = L" /runas=,imm=1"; break;
    case RefusedCase::Garbage: tail = L" /runas=xyz"; break;
    }
    g_foreignSends = 0;
    vt::Process copy;
    ASSERT_TRUE(Start(copy, tail));
    // Serve this thread's windows while the copy runs: a copy that did read
    // or hide the window would be answered, and counted.
    DWORD code = STILL_ACTIVE;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 20000;) {
        HANDLE process = copy.Handle();
        if (MsgWaitForMultipleObjects(1, &process, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) {
            code = copy.Wait(0);
            break;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message >= WM_INST_HIDE && msg.message <= WM_INST_START)
                ++g_foreignSends; // posted: counted too
            DispatchMessageW(&msg);
        }
    }
    EXPECT_EQ(0u, code) << "ended by itself with 0, without a message box";
    EXPECT_TRUE(FindLine("elevated", copy.Id(), "refused")) << "the copy got to its refusal";
    EXPECT_TRUE(FindLine("elevated", copy.Id(), "end 0"));
    EXPECT_FALSE(FindLine("elevated", copy.Id(), "took over"));
    MSG msg;
    while (PeekMessageW(&msg, foreign, 0, 0, PM_REMOVE)) {
        if (msg.message >= WM_INST_HIDE && msg.message <= WM_INST_START)
            ++g_foreignSends;
    }
    EXPECT_EQ(0, g_foreignSends) << "the named window was read or told something";
    EXPECT_TRUE(IsWindowVisible(foreign));
    DestroyWindow(foreign);
}

const RefusedCase kRefusedCases[] = {
    {"Zero", RefusedCase::Zero},
    {"ZeroWithImm", RefusedCase::ZeroImm},
    {"WindowThatNoLongerExists", RefusedCase::Dead},
    {"WindowOfAnotherProgram", RefusedCase::Foreign},
    {"NoDigits", RefusedCase::Empty},
    {"NotHex", RefusedCase::Garbage},
};
INSTANTIATE_TEST_SUITE_P(Options, Refused, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The same program file named in other letter case is the same program.
// (Wine reports one name for two processes of one file that run at the same
// time, so here the names compared do not differ in case: this shows the
// first copy accepted, not the case rule itself.)
TEST_F(HandOver, SameProgramUnderAnotherLetterCaseIsAccepted)
{
    std::wstring upper = kStandIn;
    size_t name = upper.rfind(L'\\') + 1;
    for (size_t i = name; i < upper.size(); i++)
        upper[i] = static_cast<wchar_t>(towupper(upper[i]));
    vt::Process first;
    ASSERT_TRUE(Start(first, L"", upper));
    Copy a;
    ASSERT_TRUE(WaitForCopy("first", first.Id(), &a));
    vt::Process elevated;
    ASSERT_TRUE(Start(elevated, L" /runas=" + vt::Widen(Hex8(a.dialog)) + L",imm=0"));
    ASSERT_TRUE(WaitForLine("elevated", elevated.Id(), "took over imm=0"));
    Copy b;
    ASSERT_TRUE(WaitForCopy("elevated", elevated.Id(), &b));
    PostMessageW(b.dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(0u, elevated.Wait(20000));
    EXPECT_EQ(0u, WaitForEnd(a.pid));
}

// --- The option's text --------------------------------------------------------------------

struct ParseCase {
    const char* label;
    const char* cmd;
    bool found;
    UINT_PTR window;
    int imm;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

const ParseCase kParseCases[] = {
    {"HandleAndImm", "\"C:\\setup.exe\" /runas=001A0B2C,imm=1", true, 0x1A0B2C, 1},
    {"LowerCaseHex", "setup.exe /runas=00ab12cd,imm=0", true, 0xAB12CD, 0},
    {"WithoutImm", "setup.exe /runas=001A0B2C", true, 0x1A0B2C, 0},
    {"ImmNegative", "/runas=10,imm=-3", true, 0x10, -3},
    {"ImmNotANumber", "/runas=10,imm=x", true, 0x10, 0},
    {"ImmTooLarge", "/runas=10,imm=99999999999", true, 0x10, 0},
    {"ImmBeforeRunasIsNotSeen", ",imm=1 /runas=10", true, 0x10, 0},
    {"AnywhereInTheText", "C:\\runas=5\\setup.exe", true, 0x5, 0},
    {"FirstOccurrence", "/runas=11,imm=1 /runas=22,imm=0", true, 0x11, 1},
    {"Zero", "/runas=0", true, 0, 0},
    {"NoDigits", "/runas=,imm=1", true, 0, 1},
    {"BlankIsNotADigit", "/runas= 1A", true, 0, 0},
    {"NineDigitsDoNotFit", "/runas=1001A0B2C,imm=1", true, 0, 1},
    {"CaseSensitive", "/RUNAS=001A0B2C,imm=1", false, 0xBEEF, 7},
    {"Absent", "setup.exe /SILENT", false, 0xBEEF, 7},
};

class RunAsOption : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RunAsOption, IsReadAsHexHandleAndDecimalImm)
{
    const ParseCase& c = GetParam();
    HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0xBEEF));
    int imm = 7;
    EXPECT_EQ(c.found, ReadRunAsOption(c.cmd, &window, &imm));
    EXPECT_EQ(c.window, reinterpret_cast<UINT_PTR>(window));
    EXPECT_EQ(c.imm, imm);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunAsOption, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RunAsOptionNull, IsNoOption)
{
    HWND window = nullptr;
    int imm = 7;
    EXPECT_FALSE(ReadRunAsOption(nullptr, &window, &imm));
    EXPECT_EQ(7, imm);
}

// --- The elevated copy's side, in-process --------------------------------------------------

TApp* TestApp()
{
    static TInstApp* app = new TInstApp(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL);
    return app;
}

// A stand-in first copy: dialog 149 of this module; the hand-over's posted
// messages wait in this thread's queue.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
struct FirstCopyWindow {
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETUP), nullptr,
                                     PlainDialogProc, 0);
    ~FirstCopyWindow() { DestroyWindow(window); }
    // The WM_INST_* messages posted to it, as "message wParam lParam" lines.
    std::vector<std::string> Posted()
    {
        std::vector<std::string> got;
        MSG msg;
        while (PeekMessageW(&msg, window, WM_INST_HIDE, WM_INST_START, PM_REMOVE))
            got.push_back(std::to_string(msg.message - WM_INST_HIDE) + " " + std::to_string(msg.wParam) + " "
                          + std::to_string(msg.lParam));
        return got;
    }
};

TEST(HandBack, SendsTheFolderThenDoneWithTheLaunchMode)
{
    TestApp();
    FirstCopyWindow first;
    ASSERT_NE(nullptr, first.window);
    TInstDlg dlg;
    vt::TestFolder target(L"handback \u00e9\u4e2d");
    CopyBounded(dlg.installDir, target.Utf8().c_str(), kPathUtf8Size);
    dlg.parentWnd = first.window;
    dlg.HandBackToParent(kLaunchInstalled);
    EXPECT_EQ(nullptr, dlg.parentWnd);
    wchar_t text[600] = L"";
    GetDlgItemTextW(first.window, IDC_INSTALL_FOLDER, text, 600);
    EXPECT_EQ(target.Path(), std::wstring(text));
    EXPECT_EQ(std::vector<std::string>{"1 1 3"}, first.Posted());

    // Released afterwards: nothing more.
    dlg.ReleaseParent();
    EXPECT_TRUE(first.Posted().empty());
}

TEST(HandBack, AFolderThatCannotBeSentEndsTheFirstCopyWithoutAStart)
{
    TestApp();
    // A window without the folder box: WM_SETTEXT to item 1135 fails.
    HWND bare = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, bare);
    TInstDlg dlg;
    CopyBounded(dlg.installDir, "C:\\Velto", kPathUtf8Size);
    dlg.parentWnd = bare;
    dlg.HandBackToParent(kLaunchFirstRun);
    EXPECT_EQ(nullptr, dlg.parentWnd);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, bare, WM_INST_DONE, WM_INST_DONE, PM_REMOVE));
    EXPECT_EQ(0u, msg.wParam);
    EXPECT_EQ(0, msg.lParam);
    EXPECT_FALSE(PeekMessageW(&msg, bare, WM_INST_HIDE, WM_INST_START, PM_REMOVE)) << "told once";
    DestroyWindow(bare);
}

TEST(Release, TellsAWaitingFirstCopyOnce)
{
    TestApp();
    FirstCopyWindow first;
    TInstDlg dlg;
    dlg.ReleaseParent(); // no parent: nothing
    dlg.parentWnd = first.window;
    dlg.ReleaseParent();
    dlg.ReleaseParent();
    EXPECT_EQ(nullptr, dlg.parentWnd);
    EXPECT_EQ(std::vector<std::string>{"1 0 0"}, first.Posted());
}

TEST(PeerCheck, AWindowOfThisProgramIsItsOwnPeer)
{
    TestApp();
    FirstCopyWindow own;
    EXPECT_TRUE(IsWindowOfThisProgram(own.window));
    EXPECT_FALSE(IsWindowOfThisProgram(nullptr));
    // The desktop belongs to another program (Wine's explorer).
    EXPECT_FALSE(IsWindowOfThisProgram(GetDesktopWindow()));
}

TEST(StartElevatedCopy, AStartThatFailsChangesNothing)
{
    TestApp();
    FirstCopyWindow first;
    ShowWindow(first.window, SW_SHOWNOACTIVATE);
    vt::TestFolder nowhere(L"elevate-missing");
    EXPECT_FALSE(StartElevatedCopyOf((nowhere / L"missing.exe").c_str(), first.window, 1));
    // No message box (it would be a window of this thread), no watch.
    EXPECT_TRUE(IsWindowVisible(first.window));
    ShowWindow(first.window, SW_HIDE);
    DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < 4 * kElevatedWatchIntervalMs) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(20);
    }
    EXPECT_FALSE(IsWindowVisible(first.window)) << "nothing watched, nothing shown";
}

} // namespace

namespace {

// Dispatches this thread's timer messages only, for ms: any other message
// stays queued.
void ServeTimersFor(DWORD ms)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(20);
    }
}

// The watch of a copy that has ended: a hand-back already queued decides (the
// first copy is about to end), and only without one is the dialog shown.
// The copy here is the stand-in, which refuses this program's window and
// ends at once.
TEST(Watch, AQueuedHandBackWinsOverTheEndOfTheCopy)
{
    TestApp();
    FirstCopyWindow first;
    ShowWindow(first.window, SW_HIDE);
    ASSERT_TRUE(PostMessageW(first.window, WM_INST_DONE, 1, kLaunchInstalled));
    ASSERT_TRUE(StartElevatedCopyOf(kStandIn.c_str(), first.window, 1));
    ServeTimersFor(3000);
    EXPECT_FALSE(IsWindowVisible(first.window)) << "shown although the hand-back was queued";

    EXPECT_EQ(std::vector<std::string>{"1 1 3"}, first.Posted());
    for (DWORD waited = 0; waited < 20000 && !IsWindowVisible(first.window); waited += 100)
        ServeTimersFor(100);
    EXPECT_TRUE(IsWindowVisible(first.window)) << "without a hand-back the dialog is shown again";
}

} // namespace
