// The hand-over between a first copy and an elevated copy.  The two-process
// tests run the real setup.exe twice: the first copy starts the second with
// "runas" (its elevation button's command), which Wine does at once, or a
// test starts the second by hand with the option.  Under Wine every process
// is an administrator, so the first copy never asks for elevation itself
// and the elevated copy installs for real.  The tests read both dialogs'
// controls, the processes' parents and the sample product's start log.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "elevate.h"
#include "guarded.h"
#include "instapp.h"
#include "instdlg.h"
#include "installed.h"
#include "launch.h"
#include "payload.h"
#include "proctree.h"
#include "resource_ids.h"
#include "testlib.h"
#include "version.h"

namespace {

const std::wstring kSetup = VELTO_SETUP_EXE_W;
const std::wstring kSampleProduct = std::wstring(VELTO_SAMPLE_PAYLOAD_W) + L"\\velto.exe";

std::string Hex8(HWND window)
{
    char text[16];
    snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
    return text;
}

std::wstring RunAs(HWND window, int imm)
{
    return L" " + std::wstring(kRunAsOptionW.text) + vt::Widen(Hex8(window)) + kImmKeyW.text + std::to_wstring(imm);
}

// The English caption of the setup dialog.
std::wstring SetupCaption() { return L"Velto Setup ver" + vt::Widen(ProductVersionText()); }

std::vector<std::string> ReadLines(const std::wstring& path)
{
    std::string bytes;
    std::vector<std::string> lines;
    if (!vt::ReadBytes(path, &bytes))
        return lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The parent of process pid (0 when it is not found), and a child of parent
// other than notPid (0 when there is none).
DWORD ParentOf(DWORD pid)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    DWORD parent = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID == pid)
            parent = entry.th32ParentProcessID;
    }
    CloseHandle(snap);
    return parent;
}
DWORD ChildOf(DWORD parent, DWORD notPid)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    DWORD child = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more && !child; more = Process32NextW(snap, &entry)) {
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != notPid && entry.th32ProcessID != parent)
            child = entry.th32ProcessID;
    }
    CloseHandle(snap);
    return child;
}

// When process pid was created, 0 when it cannot be read.
ULONGLONG CreatedAt(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    FILETIME created = {}, unused = {};
    bool read = process && GetProcessTimes(process, &created, &unused, &unused, &unused);
    if (process)
        CloseHandle(process);
    return read ? (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime : 0;
}

// The elevated copy that the first copy parent started (not notPid): a
// process of the setup program whose parent id is parent's and that is not
// older than parent.  Process ids come back soon: a process left by an
// earlier test (a started product, say) can name a parent id that a later
// first copy has been given.
DWORD ElevatedChildOf(DWORD parent, DWORD notPid)
{
    const std::wstring name = kSetup.substr(kSetup.find_last_of(L"\\/") + 1);
    const ULONGLONG parentCreated = CreatedAt(parent);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    DWORD child = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more && !child; more = Process32NextW(snap, &entry)) {
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != notPid && entry.th32ProcessID != parent
            && _wcsicmp(entry.szExeFile, name.c_str()) == 0 && parentCreated
            && CreatedAt(entry.th32ProcessID) >= parentCreated)
            child = entry.th32ProcessID;
    }
    CloseHandle(snap);
    return child;
}

// True while any process runs the product's velto.exe.
bool AnyProductProcess()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snap, &entry); more && !found; more = Process32NextW(snap, &entry))
        found = _wcsicmp(entry.szExeFile, L"velto.exe") == 0;
    CloseHandle(snap);
    return found;
}

struct Copy {
    DWORD pid = 0;
    HWND dialog = nullptr;
};

void KillProducts()
{
    for (DWORD pid : vt::ProductProcesses()) {
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            TerminateProcess(p, 1);
            WaitForSingleObject(p, vt::kGiveUpMs);
            CloseHandle(p);
        }
    }
}

// Both copies of one hand-over, the product's start log, and the product
// key's values (removed before and after: "Path" decides the launch mode).
class HandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        KillProducts();
        vt::ClearProductValues();
    }
    void TearDown() override
    {
        // Whatever a failed test left running.
        for (auto& [pid, process] : held_) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, vt::kGiveUpMs);
            CloseHandle(process);
        }
        held_.clear();
        KillProducts();
        vt::ClearProductValues();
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

    // Starts program with the command line tail; the product it starts logs
    // to this test's log.
    bool Start(vt::Process& process, const std::wstring& tail, const std::wstring& program = kSetup)
    {
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", ProductLog().c_str());
        bool ok = process.Start(L"\"" + program + L"\"" + tail);
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", nullptr);
        if (ok)
            Hold(process.Id());
        return ok;
    }
    // A first copy, waiting in its dialog.
    bool StartFirst(vt::Process& process, Copy* a, const std::wstring& program = kSetup)
    {
        if (!Start(process, L"", program))
            return false;
        a->pid = process.Id();
        a->dialog = vt::WaitForCaption(a->pid, SetupCaption().c_str(), vt::kGiveUpMs);
        return a->dialog != nullptr;
    }
    // The elevated copy that the first copy a has started (not notPid), once
    // it has taken over: its dialog is there and a is hidden.
    bool WaitForElevated(const Copy& a, Copy* b, DWORD notPid = 0)
    {
        vt::WaitUntil([&] {
            if (DWORD child = ElevatedChildOf(a.pid, notPid)) {
                Hold(child);
                b->pid = child;
            }
            return b->pid != 0;
        }, vt::kGiveUpMs);
        if (!b->pid)
            return false;
        b->dialog = vt::WaitForCaption(b->pid, SetupCaption().c_str(), vt::kGiveUpMs);
        return b->dialog && WaitVisible(a.dialog, false);
    }
    // The elevation button's command in the first copy.
    bool ElevateFromTheButton(const Copy& a, Copy* b, DWORD notPid = 0)
    {
        PostMessageW(a.dialog, WM_COMMAND, IDC_ELEVATE, 0);
        return WaitForElevated(a, b, notPid);
    }
    static bool WaitVisible(HWND window, bool visible, DWORD ms = vt::kGiveUpMs)
    {
        return vt::WaitUntil([&] { return (IsWindowVisible(window) != 0) == visible; }, ms);
    }
    DWORD WaitForEnd(DWORD pid, DWORD ms = vt::kGiveUpMs)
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
    // The four boxes that the hand-over copies, in its order.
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
        std::vector<wchar_t> text(4096, L'\0');
        GetDlgItemTextW(dialog, IDC_INSTALL_FOLDER, text.data(), static_cast<int>(text.size()));
        return text.data();
    }
    // The first copy's answer to WM_INST_HIDE (TRUE when it hid); 0xDEAD
    // when it did not answer.
    static DWORD_PTR SendHide(HWND dialog)
    {
        DWORD_PTR answer = 0xDEAD;
        if (!SendMessageTimeoutW(dialog, WM_INST_HIDE, 0, 0, SMTO_NORMAL, vt::kGiveUpMs, &answer))
            return 0xDEAD;
        return answer;
    }
    // Starts setup.exe with the command line tail as a child of parent (as
    // the system starts an elevated copy for the program that asked for it),
    // and holds it; its id, 0 when it did not start.
    DWORD StartChildOf(HANDLE parent, const std::wstring& tail)
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<unsigned char> list(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
        if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
            return 0;
        bool set = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent,
                                             sizeof parent, nullptr, nullptr);
        STARTUPINFOEXW startup = {};
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = attributes;
        std::wstring line = L"\"" + kSetup + L"\"" + tail;
        PROCESS_INFORMATION info = {};
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", ProductLog().c_str());
        bool started = set && CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT,
                                             nullptr, nullptr, &startup.StartupInfo, &info);
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", nullptr);
        DeleteProcThreadAttributeList(attributes);
        if (!started)
            return 0;
        CloseHandle(info.hThread);
        held_[info.dwProcessId] = info.hProcess;
        return info.dwProcessId;
    }

    // The sample product's start lines.
    std::vector<std::string> Starts() { return ReadLines(ProductLog()); }
    bool WaitForStart(std::string* line)
    {
        return vt::WaitUntil([&] {
            std::vector<std::string> s = Starts();
            if (!s.empty())
                *line = s[0];
            return !s.empty();
        }, vt::kGiveUpMs);
    }
    std::wstring ProductLog() const { return logs_ / L"product-starts.log"; }

    vt::TestFolder logs_{L"elevate-logs"};
    std::map<DWORD, HANDLE> held_;
};

std::string Switch(int launchMode) { return vt::Narrow(LaunchSwitch(launchMode)); }

// The elevation button: the elevated copy opens its dialog waiting in mode 0
// with the first copy's four boxes and folder (a folder of non-ASCII text,
// through the UTF-16 controls), and hides the first copy.  Esc there ends
// it, and the first copy with it, with nothing installed or started.
struct ChoicesCase {
    const char* label;
    const char* checks; // IDC_EXTRACT_ONLY_CHECK, IDC_STARTUP, IDC_DESKTOP, IDC_NO_FW_CONFIRM: unlike the defaults 0110 either way
};
void PrintTo(const ChoicesCase& c, std::ostream* os) { *os << c.label; }

class TakeOver : public HandOver, public ::testing::WithParamInterface<ChoicesCase> {};

TEST_P(TakeOver, TheWaitingCopyTakesTheChoicesAndEscEndsBoth)
{
    vt::TestFolder folder(L"elevate-choices \u00e9\u4e2d");
    vt::Process first;
    Copy a;
    ASSERT_TRUE(StartFirst(first, &a));
    SetChecks(a.dialog, GetParam().checks);
    ASSERT_TRUE(SetDlgItemTextW(a.dialog, IDC_INSTALL_FOLDER, folder.Path().c_str()));
    ASSERT_EQ(GetParam().checks, Checks(a.dialog));

    Copy b;
    ASSERT_TRUE(ElevateFromTheButton(a, &b)) << "no elevated copy took over";
    EXPECT_EQ(GetParam().checks, Checks(b.dialog));
    EXPECT_EQ(folder.Path(), FolderText(b.dialog));
    EXPECT_TRUE(IsWindowVisible(b.dialog));
    EXPECT_EQ("Start", ButtonText(b.dialog)) << "imm 0 waits in mode 0";
    // A box flipped by a posted message, and back by another posted once the
    // first has been handled: by then the copy is past its take-over, and a
    // start it had posted itself would have been handled before the second.
    for (int turn = 0; turn < 2; turn++) {
        UINT flipped = IsDlgButtonChecked(b.dialog, IDC_STARTUP) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        ASSERT_TRUE(PostMessageW(GetDlgItem(b.dialog, IDC_STARTUP), BM_SETCHECK, flipped, 0));
        ASSERT_TRUE(vt::WaitUntil([&] { return IsDlgButtonChecked(b.dialog, IDC_STARTUP) == flipped; },
                                  vt::kGiveUpMs));
    }
    EXPECT_EQ(GetParam().checks, Checks(b.dialog));
    EXPECT_EQ("Start", ButtonText(b.dialog));
    EXPECT_FALSE(vt::Exists(folder / L"velto.exe")) << "imm 0 does not start the install";
    EXPECT_EQ(STILL_ACTIVE, WaitForEnd(a.pid, 0)) << "the first copy waits, hidden";

    PostMessageW(GetDlgItem(b.dialog, IDC_INSTALL_FOLDER), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(0u, WaitForEnd(b.pid));
    EXPECT_EQ(0u, WaitForEnd(a.pid)) << "the first copy ends with the elevated one";
    EXPECT_FALSE(IsWindow(a.dialog)) << "the first copy's dialog went with it";
    // Both copies have ended: a product either of them started is a process
    // by now, with or without its log line and window.
    EXPECT_FALSE(AnyProductProcess()) << "something started";
    EXPECT_TRUE(Starts().empty()) << "nothing started";
    EXPECT_TRUE(vt::ProductProcesses().empty());
    EXPECT_FALSE(vt::Exists(folder / L"velto.exe"));
}

const ChoicesCase kChoicesCases[] = {
    {"ExtractOnlyAndDesktop", "1010"},
    {"StartupAndNoFirewallQuestion", "0101"},
};
INSTANTIATE_TEST_SUITE_P(Boxes, TakeOver, ::testing::ValuesIn(kChoicesCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Start in the elevated copy installs into the folder of its own edit box
// (the one taken over, or one changed there after the take-over), sends that
// folder back, and the first copy, not the elevated one, starts the product
// from it and ends.  The elevated copy stays in mode 3.  The launch mode
// follows the elevated copy's view of an earlier install.
struct InstallCase {
    const char* label;
    bool change;     // the folder is changed in the elevated copy
    bool earlier;    // the product key names an earlier install
    int launchMode;
};
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.label; }

class ElevatedInstall : public HandOver, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(ElevatedInstall, TheFirstCopyStartsTheProductFromTheFolderSentBack)
{
    const InstallCase& c = GetParam();
    vt::TestFolder given(L"elevate-given");
    vt::TestFolder changed(L"elevate-changed \u00e9");
    vt::TestFolder earlier(L"elevate-earlier");
    if (c.earlier) {
        ASSERT_TRUE(vt::SetProductPath(earlier.Path()));
    }
    vt::Process first;
    Copy a;
    ASSERT_TRUE(StartFirst(first, &a));
    // No shortcuts, the firewall question left to its survey.
    SetChecks(a.dialog, "0000");
    const vt::TestFolder& target = c.change ? changed : given;
    ASSERT_TRUE(SetDlgItemTextW(a.dialog, IDC_INSTALL_FOLDER, given.Path().c_str()));

    Copy b;
    ASSERT_TRUE(ElevateFromTheButton(a, &b));
    if (c.change) {
        ASSERT_TRUE(SetDlgItemTextW(b.dialog, IDC_INSTALL_FOLDER, changed.Path().c_str()));
    }
    PostMessageW(b.dialog, WM_COMMAND, IDOK, 0);

    EXPECT_EQ(0u, WaitForEnd(a.pid)) << "the first copy ends after starting the product";
    std::string start;
    ASSERT_TRUE(WaitForStart(&start)) << "the product was not started";
    // Built piece by piece: GCC 12 warns falsely about "x" + std::string here.
    std::string expected = "\"";
    expected += vt::Narrow(target / L"velto.exe");
    expected += "\" ";
    expected += Switch(c.launchMode);
    EXPECT_EQ(expected, start);
    std::vector<DWORD> products;
    // The product logs its start before its window opens.
    vt::WaitUntil([&] { return !(products = vt::ProductProcesses()).empty(); }, vt::kGiveUpMs);
    ASSERT_EQ(1u, products.size());
    EXPECT_EQ(a.pid, ParentOf(products[0])) << "started by the first copy, with the user's rights";
    vt::ExpectInstalled(target.Path());
    EXPECT_FALSE(vt::Exists((c.change ? given : changed) / L"velto.exe")) << "installed into another folder too";

    // The elevated copy waits in mode 3 with the first copy's choices, and
    // started nothing itself.
    EXPECT_TRUE(WaitVisible(b.dialog, true));
    EXPECT_EQ("Finished", ButtonText(b.dialog));
    EXPECT_EQ("0000", Checks(b.dialog));
    EXPECT_EQ(target.Path(), FolderText(b.dialog));
    EXPECT_EQ(STILL_ACTIVE, WaitForEnd(b.pid, 0));
    PostMessageW(b.dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, WaitForEnd(b.pid));
    EXPECT_EQ(1u, Starts().size()) << "only the first copy starts the product";
}

const InstallCase kInstallCases[] = {
    {"FolderChangedThereFirstInstall", true, false, kLaunchFirstRun},
    {"FolderTakenOverAnEarlierInstall", false, true, kLaunchInstalled},
};
INSTANTIATE_TEST_SUITE_P(Starts, ElevatedInstall, ::testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A first copy with a log hands it to its elevated copy: both write to the
// one file, each line with its own process id.  The elevated copy (the
// button's: imm 0) is told the log after its hand-over option and writes
// the install's lines; the first copy writes the elevation and the start of
// the product.
TEST_F(HandOver, BothCopiesWriteToTheOneLog)
{
    vt::TestFolder target(L"elevate-log-target");
    const std::wstring log = logs_ / L"setup log \u00e9.txt";
    vt::Process first;
    ASSERT_TRUE(Start(first, L" /LOG=\"" + log + L"\""));
    Copy a;
    a.pid = first.Id();
    a.dialog = vt::WaitForCaption(a.pid, SetupCaption().c_str(), vt::kGiveUpMs);
    ASSERT_NE(nullptr, a.dialog);
    SetChecks(a.dialog, "0000");
    ASSERT_TRUE(SetDlgItemTextW(a.dialog, IDC_INSTALL_FOLDER, target.Path().c_str()));
    Copy b;
    ASSERT_TRUE(ElevateFromTheButton(a, &b));
    PostMessageW(b.dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, WaitForEnd(a.pid));
    std::string start;
    ASSERT_TRUE(WaitForStart(&start));
    ASSERT_TRUE(vt::WaitUntil([&] { return ButtonText(b.dialog) == "Finished"; }, vt::kGiveUpMs));
    PostMessageW(b.dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, WaitForEnd(b.pid));

    static const std::regex form("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[(\\d+)\\] (.*)$");
    std::map<DWORD, std::vector<std::string>> by;
    std::string all;
    for (const std::string& line : ReadLines(log)) {
        all += "\n  " + line;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        by[static_cast<DWORD>(std::stoul(m[1]))].push_back(m[2]);
    }
    SCOPED_TRACE(all);
    ASSERT_EQ(2u, by.size()) << "two writers";
    auto count = [](const std::vector<std::string>& lines, const std::string& prefix) {
        size_t n = 0;
        for (const std::string& line : lines)
            n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    };
    const std::vector<std::string>& mine = by[a.pid];
    const std::vector<std::string>& its = by[b.pid];
    ASSERT_GE(its.size(), 2u);
    EXPECT_EQ("elevated copy started", mine.size() >= 4 ? mine[3] : "") << "after the version, line and folder";
    ASSERT_GE(mine.size(), 2u);
    EXPECT_EQ((std::vector<std::string>{"start: " + start, "exit 0: handed over"}),
              std::vector<std::string>(mine.end() - 2, mine.end()))
        << "the start, then the last line";
    EXPECT_EQ(0u, count(mine, "file "));
    const std::string option = vt::Narrow(RunAs(a.dialog, 0)) + " /LOG=\"" + vt::Narrow(log) + "\"";
    EXPECT_EQ(option, its[1].substr(its[1].size() - std::min(its[1].size(), option.size()))) << its[1];
    EXPECT_EQ(1u, count(its, "install folder: " + target.Utf8()));
    EXPECT_EQ(static_cast<size_t>(kPayloadCount), count(its, "file " + target.Utf8() + "\\"));
    EXPECT_EQ(0u, count(its, "start: ")) << "the first copy starts the product";
}

// A first copy whose elevated copy dies without a word is shown again, in
// the mode it had, and can elevate again.
TEST_F(HandOver, KillingTheElevatedCopyShowsTheFirstCopyAgain)
{
    vt::Process first;
    Copy a, b;
    ASSERT_TRUE(StartFirst(first, &a));
    ASSERT_TRUE(ElevateFromTheButton(a, &b));
    Sleep(600); // a few turns of the watch while the copy lives: still hidden
    EXPECT_FALSE(IsWindowVisible(a.dialog));

    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, b.pid);
    ASSERT_NE(nullptr, p);
    TerminateProcess(p, 9);
    WaitForSingleObject(p, vt::kGiveUpMs);
    CloseHandle(p);
    EXPECT_TRUE(WaitVisible(a.dialog, true)) << "the first copy stayed hidden";
    EXPECT_EQ("Start", ButtonText(a.dialog));
    EXPECT_EQ(STILL_ACTIVE, WaitForEnd(a.pid, 0));
    // With its elevated copy gone, the private messages are nobody's.
    EXPECT_EQ(0u, SendHide(a.dialog));
    EXPECT_TRUE(IsWindowVisible(a.dialog)) << "hidden by a copy it no longer waits for";

    // A second try is watched and handed over like the first.
    Copy c;
    ASSERT_TRUE(ElevateFromTheButton(a, &c, b.pid));
    PostMessageW(c.dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(0u, WaitForEnd(c.pid));
    EXPECT_EQ(0u, WaitForEnd(a.pid));
    EXPECT_TRUE(Starts().empty());
}

// The same program file named in other letter case is the same program.
// (Wine reports one name for two processes of one file that run at the same
// time, so here the names compared do not differ in case: this shows the
// first copy accepted, not the case rule itself.)
TEST_F(HandOver, SameProgramUnderAnotherLetterCaseIsAccepted)
{
    std::wstring upper = kSetup;
    size_t name = upper.rfind(L'\\') + 1;
    for (size_t i = name; i < upper.size(); i++)
        upper[i] = static_cast<wchar_t>(towupper(upper[i]));
    vt::Process first;
    Copy a;
    ASSERT_TRUE(StartFirst(first, &a, upper));
    Copy b;
    ASSERT_TRUE(ElevateFromTheButton(a, &b)) << "not taken over";
    PostMessageW(b.dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(0u, WaitForEnd(b.pid));
    EXPECT_EQ(0u, WaitForEnd(a.pid));
}

// A folder whose name holds "runas=" is a folder like any other: a silent
// run into it installs and ends with 0.
TEST_F(HandOver, RunAsTextInTheFolderMakesNoElevatedCopy)
{
    vt::TestFolder base(L"elevate-runas-folder");
    const std::wstring folder = base / L"runas=1";
    ASSERT_EQ(std::wstring::npos, folder.find(L' ')) << "the option below needs a folder without blanks";
    vt::Process run;
    ASSERT_TRUE(Start(run, L" /SILENT /INSTDIR=" + folder));
    EXPECT_EQ(vt::ExitOf(kExitInstalled), run.Wait(120000));
    vt::ExpectInstalled(folder);
}

// --- Windows that are not the first copy that started the copy ---------------------------

// An elevated copy (imm 1) that names a window other than the dialog of the
// first copy that started it ends by itself with 0, installs nothing and
// leaves both first copies as they were.  The test starts it itself, or as
// the system starts an elevated copy: as a child of a first copy, here one
// that asked for none, and so does not hide at its word.
struct StrangerCase {
    const char* label;
    enum { ByTheTest, ChildOfTheFirstCopy, ChildOfAnotherFirstCopy, ChildControl } kind;
};
void PrintTo(const StrangerCase& c, std::ostream* os) { *os << c.label; }

class NotItsFirstCopy : public HandOver, public ::testing::WithParamInterface<StrangerCase> {};

TEST_P(NotItsFirstCopy, EndsAtOnceAndLeavesTheFirstCopiesAsTheyWere)
{
    const StrangerCase& c = GetParam();
    vt::TestFolder folder(L"elevate-stranger");
    vt::Process first, other;
    Copy a, a2;
    ASSERT_TRUE(StartFirst(first, &a));
    ASSERT_TRUE(StartFirst(other, &a2));
    for (HWND dialog : {a.dialog, a2.dialog}) {
        SetChecks(dialog, "0000");
        ASSERT_TRUE(SetDlgItemTextW(dialog, IDC_INSTALL_FOLDER, folder.Path().c_str()));
    }

    vt::Process byTest;
    DWORD pid = 0;
    switch (c.kind) {
    case StrangerCase::ByTheTest:
        ASSERT_TRUE(Start(byTest, RunAs(a.dialog, 1)));
        pid = byTest.Id();
        break;
    case StrangerCase::ChildOfTheFirstCopy:
        pid = StartChildOf(first.Handle(), RunAs(a.dialog, 1));
        break;
    case StrangerCase::ChildOfAnotherFirstCopy:
        pid = StartChildOf(first.Handle(), RunAs(a2.dialog, 1));
        break;
    case StrangerCase::ChildControl:
        pid = StartChildOf(first.Handle(), RunAs(GetDlgItem(a.dialog, IDC_INSTALL_FOLDER), 1));
        break;
    }
    ASSERT_NE(0u, pid);
    EXPECT_EQ(0u, WaitForEnd(pid)) << "the copy did not end by itself";
    for (const Copy* copy : {&a, &a2}) {
        EXPECT_TRUE(IsWindowVisible(copy->dialog));
        EXPECT_EQ("Start", ButtonText(copy->dialog));
        EXPECT_EQ(folder.Path(), FolderText(copy->dialog));
        EXPECT_EQ(STILL_ACTIVE, WaitForEnd(copy->pid, 0));
    }
    EXPECT_FALSE(vt::Exists(folder / L"velto.exe")) << "installed";
    EXPECT_TRUE(Starts().empty());
}

const StrangerCase kStrangerCases[] = {
    {"StartedByAnotherProgram", StrangerCase::ByTheTest},
    {"FirstCopyThatAskedForNone", StrangerCase::ChildOfTheFirstCopy},
    {"AnotherFirstCopy", StrangerCase::ChildOfAnotherFirstCopy},
    {"ChildControlOfTheFirstCopy", StrangerCase::ChildControl},
};
INSTANTIATE_TEST_SUITE_P(Windows, NotItsFirstCopy, ::testing::ValuesIn(kStrangerCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A first copy that started no elevated copy neither hides nor ends on the
// private messages: from anyone else they would hide it for good or end it.
TEST_F(HandOver, AFirstCopyTakesNoUnaskedHideOrDone)
{
    vt::Process first;
    Copy a;
    ASSERT_TRUE(StartFirst(first, &a));
    EXPECT_EQ(0u, SendHide(a.dialog));
    EXPECT_TRUE(IsWindowVisible(a.dialog));

    // Posted ones, then a check box set by a message posted after them: once
    // it is set, they have been handled.
    HWND startup = GetDlgItem(a.dialog, IDC_STARTUP);
    SendMessageW(startup, BM_SETCHECK, BST_UNCHECKED, 0);
    ASSERT_TRUE(PostMessageW(a.dialog, WM_INST_HIDE, 0, 0));
    ASSERT_TRUE(PostMessageW(a.dialog, WM_INST_DONE, kDoneHandedBack, kLaunchInstalled));
    ASSERT_TRUE(PostMessageW(a.dialog, WM_INST_DONE, kDoneNotHandedBack, 0));
    ASSERT_TRUE(PostMessageW(startup, BM_SETCHECK, BST_CHECKED, 0));
    vt::WaitUntil([&] {
        return IsDlgButtonChecked(a.dialog, IDC_STARTUP) == BST_CHECKED || WaitForEnd(a.pid, 0) != STILL_ACTIVE;
    }, vt::kGiveUpMs);
    EXPECT_EQ(STILL_ACTIVE, WaitForEnd(a.pid, 0)) << "ended at another program's word";
    EXPECT_EQ(static_cast<UINT>(BST_CHECKED), IsDlgButtonChecked(a.dialog, IDC_STARTUP));
    EXPECT_TRUE(IsWindowVisible(a.dialog));
    EXPECT_TRUE(Starts().empty());
}

// A first copy that stops answering, or dies, in the middle of the hand-over:
// the elevated copy waits a bounded time, then ends by itself with 0 and
// installs nothing, instead of freezing or going on with empty choices.  The
// copy starts as the first copy's child while the first copy's thread is
// suspended, so that its first read waits.
struct PeerFaultCase {
    const char* label;
    bool dies;
};
void PrintTo(const PeerFaultCase& c, std::ostream* os) { *os << c.label; }

class PeerFault : public HandOver, public ::testing::WithParamInterface<PeerFaultCase> {};

TEST_P(PeerFault, TheElevatedCopyEndsWithoutInstalling)
{
    vt::TestFolder folder(L"elevate-peer-fault");
    vt::Process first;
    Copy a;
    ASSERT_TRUE(StartFirst(first, &a));
    SetChecks(a.dialog, "0000");
    ASSERT_TRUE(SetDlgItemTextW(a.dialog, IDC_INSTALL_FOLDER, folder.Path().c_str()));
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(a.dialog, nullptr));
    ASSERT_NE(nullptr, thread);
    ASSERT_NE(static_cast<DWORD>(-1), SuspendThread(thread));

    Copy b;
    b.pid = StartChildOf(first.Handle(), RunAs(a.dialog, 1));
    EXPECT_NE(0u, b.pid);
    if (b.pid && GetParam().dies) {
        // Its dialog shown and its default choices set, the copy is at its
        // take-over, where its first read waits for the suspended thread
        // (while it waits it still answers the test's reads).
        b.dialog = vt::WaitForCaption(b.pid, SetupCaption().c_str(), vt::kGiveUpMs);
        EXPECT_NE(nullptr, b.dialog);
        vt::WaitUntil([&] { return IsDlgButtonChecked(b.dialog, IDC_DESKTOP) == BST_CHECKED; }, vt::kGiveUpMs);
        EXPECT_EQ(static_cast<UINT>(BST_CHECKED), IsDlgButtonChecked(b.dialog, IDC_DESKTOP));
        TerminateProcess(first.Handle(), 1);
        WaitForSingleObject(first.Handle(), vt::kGiveUpMs);
    }
    if (b.pid) {
        EXPECT_EQ(0u, WaitForEnd(b.pid)) << "the copy froze or went on";
    }
    ResumeThread(thread);
    CloseHandle(thread);
    EXPECT_FALSE(vt::Exists(folder / L"velto.exe")) << "installed";
    if (!GetParam().dies) {
        EXPECT_TRUE(IsWindowVisible(a.dialog));
        EXPECT_EQ("Start", ButtonText(a.dialog));
        EXPECT_EQ(STILL_ACTIVE, WaitForEnd(a.pid, 0));
    }
}

const PeerFaultCase kPeerFaultCases[] = {
    {"FirstCopyDoesNotAnswer", false},
    {"FirstCopyDies", true},
};
INSTANTIATE_TEST_SUITE_P(Peers, PeerFault, ::testing::ValuesIn(kPeerFaultCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The folder in the first copy's box is taken over whole, up to the longest
// that the settings hold (779 bytes of UTF-8, far more than 259 units); a
// longer one is refused: the elevated copy ends by itself with 0 before it
// hides the first copy, which stays as it was.  Both copies run under the
// test as their debugger, which sees the elevated copy's end however soon it
// comes, and its exit code.
struct LengthCase {
    const char* label;
    int wide;  // characters of three UTF-8 bytes (U+4E2D) after the test folder
    int bytes; // the whole folder's length in UTF-8, filled up with 'a'
    bool taken;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.label; }

class FolderLength : public HandOver, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(FolderLength, IsTakenOverWholeOrRefused)
{
    const LengthCase& c = GetParam();
    vt::TestFolder folder(L"elevate-long");
    std::wstring text = folder.Path() + L"\\" + std::wstring(c.wide, L'\u4e2d');
    const size_t bytes = vt::Narrow(text).size();
    ASSERT_LE(bytes, static_cast<size_t>(c.bytes));
    text += std::wstring(c.bytes - bytes, L'a');
    ASSERT_EQ(static_cast<size_t>(c.bytes), vt::Narrow(text).size());

    std::atomic<DWORD> firstPid{0}, elevatedPid{0};
    std::atomic<bool> elevatedEnded{false};
    vt::ProcessTree tree;
    std::thread runner([&] {
        tree = vt::RunProcessTree(
            L"\"" + kSetup + L"\"",
            [&](const vt::ProcessTree& t) {
                if (!t.processes.empty())
                    firstPid = t.processes[0].pid;
                if (t.processes.size() > 1) {
                    elevatedPid = t.processes[1].pid;
                    elevatedEnded = t.processes[1].exited;
                }
            },
            120000);
    });
    // However the checks below go, the copies end and the run is joined.
    struct Finish {
        std::thread& runner;
        std::atomic<DWORD>* pids[2];
        void operator()()
        {
            if (!runner.joinable())
                return;
            for (auto* pid : pids) {
                if (HANDLE p = *pid ? OpenProcess(PROCESS_TERMINATE, FALSE, *pid) : nullptr) {
                    TerminateProcess(p, 1);
                    CloseHandle(p);
                }
            }
            runner.join();
        }
        ~Finish() { (*this)(); }
    } finish{runner, {&elevatedPid, &firstPid}};
    auto waitFor = [](const auto& done) { return vt::WaitUntil(done, vt::kGiveUpMs); };

    Copy a, b;
    ASSERT_TRUE(waitFor([&] { return firstPid != 0; }));
    a.pid = firstPid;
    a.dialog = vt::WaitForCaption(a.pid, SetupCaption().c_str(), vt::kGiveUpMs);
    ASSERT_NE(nullptr, a.dialog);
    ASSERT_TRUE(SetDlgItemTextW(a.dialog, IDC_INSTALL_FOLDER, text.c_str()));
    ASSERT_EQ(text, FolderText(a.dialog));
    PostMessageW(a.dialog, WM_COMMAND, IDC_ELEVATE, 0);
    ASSERT_TRUE(waitFor([&] { return elevatedPid != 0; })) << "no elevated copy started";
    b.pid = elevatedPid;
    if (c.taken) {
        b.dialog = vt::WaitForCaption(b.pid, SetupCaption().c_str(), vt::kGiveUpMs);
        ASSERT_NE(nullptr, b.dialog);
        EXPECT_TRUE(WaitVisible(a.dialog, false)) << "not taken over";
        EXPECT_EQ(text, FolderText(b.dialog));
        PostMessageW(b.dialog, WM_COMMAND, IDCANCEL, 0); // ends both
    } else {
        EXPECT_TRUE(waitFor([&] { return elevatedEnded.load(); })) << "the elevated copy went on";
        EXPECT_TRUE(IsWindowVisible(a.dialog));
        EXPECT_EQ(text, FolderText(a.dialog));
        PostMessageW(a.dialog, WM_COMMAND, IDCANCEL, 0);
    }
    finish.runner.join();
    ASSERT_EQ(2u, tree.processes.size());
    EXPECT_TRUE(tree.processes[1].exited);
    EXPECT_EQ(vt::ExitOf(kExitInstalled), tree.processes[1].exitCode) << "the elevated copy did not end cleanly";
    EXPECT_EQ(vt::ExitOf(kExitInstalled), tree.processes[0].exitCode);
}

const LengthCase kLengthCases[] = {
    {"LongestFolder", 0, kPathUtf8Size - 1, true},
    {"LongestInWideCharacters", 200, kPathUtf8Size - 1, true},
    {"OneByteTooLong", 0, kPathUtf8Size, false},
    {"FewerUnitsButTooManyBytes", 200, kPathUtf8Size, false},
    {"FarTooLong", 0, 3000, false},
};
INSTANTIATE_TEST_SUITE_P(Folders, FolderLength, ::testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.label); });

// --- An option that names no first copy of this program --------------------------------

// Dialog 149 in this test program (another program file than setup.exe),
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

// The copy ends at once with 0 and no message, installs nothing, and neither
// reads nor tells the window it was given.  It runs under a debugger, whose
// view shows that it ran its set-up (the debug line of the folder option)
// and ended without a fault.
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

    std::wstring option;
    switch (c.target) {
    case RefusedCase::Zero: option = L" /runas=0"; break;
    case RefusedCase::ZeroImm: option = L" /runas=00000000,imm=1"; break;
    case RefusedCase::Dead: option = RunAs(dead, 1); break;
    case RefusedCase::Foreign: option = RunAs(foreign, 1); break;
    case RefusedCase::Empty: option = L" /runas=,imm=1"; break;
    case RefusedCase::Garbage: option = L" /runas=xyz"; break;
    }
    vt::TestFolder folder(L"elevate-refused");
    g_foreignSends = 0;
    vt::DebugRun run;
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        run = vt::RunCapturingDebugOutput(L"\"" + kSetup + L"\"" + option + L" /INSTDIR=" + folder.Path(),
                                          vt::kGiveUpMs);
        ended = true;
    });
    // Serve this thread's windows while the copy runs: a copy that did read
    // or hide the window would be answered, and counted.
    while (!ended) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message >= WM_INST_HIDE && msg.message <= WM_INST_START)
                ++g_foreignSends; // posted: counted too
            DispatchMessageW(&msg);
        }
    }
    runner.join();
    ASSERT_TRUE(run.started);
    EXPECT_EQ(vt::ExitOf(kExitInstalled), run.exitCode) << "ended by itself with 0, without a message box";
    EXPECT_TRUE(run.exceptions.empty()) << "first fault 0x" << std::hex << run.exceptions[0];
    bool setUp = false;
    for (const vt::DebugLine& line : run.lines)
        setUp |= vt::Narrow(line.wide).find("exp path=<" + folder.Utf8() + ">") != std::string::npos;
    EXPECT_TRUE(setUp) << "the copy never read its options";
    // Only the private messages: a paint that is due (another test's window
    // may have passed over this one) would come back at every look.
    MSG msg;
    while (PeekMessageW(&msg, foreign, WM_INST_HIDE, WM_INST_START, PM_REMOVE))
        ++g_foreignSends;
    EXPECT_EQ(0, g_foreignSends) << "the named window was read or told something";
    EXPECT_TRUE(IsWindowVisible(foreign));
    EXPECT_FALSE(vt::Exists(folder / L"velto.exe")) << "installed";
    EXPECT_LE(vt::ProductValueCount(), 0) << "the product key was written";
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

// --- The option's text --------------------------------------------------------------------

struct ParseCase {
    const char* label;
    const wchar_t* cmd;
    bool found;
    UINT_PTR window;
    int imm;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

const ParseCase kParseCases[] = {
    {"HandleAndImm", L"\"C:\\setup.exe\" /runas=001A0B2C,imm=1", true, 0x1A0B2C, 1},
    {"LowerCaseHex", L"setup.exe /runas=00ab12cd,imm=0", true, 0xAB12CD, 0},
    {"WithoutImm", L"setup.exe /runas=001A0B2C", true, 0x1A0B2C, 0},
    {"AfterATab", L"setup.exe\t/runas=10,imm=1", true, 0x10, 1},
    {"AfterOtherOptions", L"setup.exe /X \"/Y z\" /runas=10", true, 0x10, 0},
    {"ImmNegative", L"setup.exe /runas=10,imm=-3", true, 0x10, -3},
    {"ImmNotANumber", L"setup.exe /runas=10,imm=x", true, 0x10, 0},
    {"ImmTooLarge", L"setup.exe /runas=10,imm=99999999999", true, 0x10, 0},
    {"ImmBeforeRunasIsNotSeen", L"setup.exe ,imm=1 /runas=10", true, 0x10, 0},
    {"FirstOccurrence", L"setup.exe /runas=11,imm=1 /runas=22,imm=0", true, 0x11, 1},
    {"Zero", L"setup.exe /runas=0", true, 0, 0},
    {"NoDigits", L"setup.exe /runas=,imm=1", true, 0, 1},
    {"BlankIsNotADigit", L"setup.exe /runas= 1A", true, 0, 0},
    {"NineDigitsDoNotFit", L"setup.exe /runas=1001A0B2C,imm=1", true, 0, 1},
    // Only an option of its own counts: not a folder, a program name or a
    // value that holds the text.
    {"InsideAFolderValue", L"setup.exe /SILENT /INSTDIR=C:\\x\\runas=1", false, 0xBEEF, 7},
    {"InsideAQuotedValue", L"setup.exe /INSTDIR=\"C:\\a /runas=5\"", false, 0xBEEF, 7},
    {"InTheProgramsFolder", L"C:\\a\\runas=5\\setup.exe", false, 0xBEEF, 7},
    {"InAQuotedProgramName", L"\"C:\\a /runas=5\\setup.exe\" /SILENT", false, 0xBEEF, 7},
    {"AsTheProgramName", L"/runas=5 /SILENT", false, 0xBEEF, 7},
    {"GluedToTheProgramName", L"\"C:\\setup.exe\"/runas=5", false, 0xBEEF, 7},
    {"WithoutTheSlash", L"setup.exe runas=5", false, 0xBEEF, 7},
    {"CaseSensitive", L"setup.exe /RUNAS=001A0B2C,imm=1", false, 0xBEEF, 7},
    {"Absent", L"setup.exe /SILENT", false, 0xBEEF, 7},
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
    // The start-up's relocation decision sees the same option.
    EXPECT_EQ(c.found, FindRunAsOption(c.cmd) != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunAsOption, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RunAsOptionNull, IsNoOption)
{
    HWND window = nullptr;
    int imm = 7;
    EXPECT_FALSE(ReadRunAsOption(nullptr, &window, &imm));
    EXPECT_EQ(7, imm);
    EXPECT_EQ(nullptr, FindRunAsOption(nullptr));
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
    EXPECT_EQ(static_cast<WPARAM>(kDoneNotHandedBack), msg.wParam);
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

// A setup dialog of this very process is no first copy of the process that
// started this one; nor is another program's window.
TEST(PeerCheck, OnlyTheParentsDialogIsAFirstCopy)
{
    TestApp();
    FirstCopyWindow own;
    TKernelHandle process;
    EXPECT_FALSE(OpenFirstCopy(own.window, &process));
    EXPECT_FALSE(process);
    EXPECT_FALSE(OpenFirstCopy(nullptr, &process));
    // The desktop belongs to another program (Wine's explorer).
    EXPECT_FALSE(OpenFirstCopy(GetDesktopWindow(), &process));
}

// The peer's folder is read whole, up to the longest the install settings
// hold, or refused, and never written past the buffer it is read into,
// however long the text in the box.
TEST(PeerFolder, IsReadWholeOrRefusedAndNeverPastTheBuffer)
{
    TestApp();
    FirstCopyWindow first;
    const std::wstring wide(259, L'\u4e2d'); // 777 bytes of UTF-8
    struct {
        const char* label;
        std::wstring text;
        bool read;
    } cases[] = {
        {"empty", L"", true},
        {"longest", std::wstring(kPathUtf8Size - 1, L'a'), true},
        {"longest in wide characters", wide + L"ab", true},
        {"one byte more", std::wstring(kPathUtf8Size, L'a'), false},
        {"one byte more in wide characters", wide + L"abc", false},
        {"fewer units but too many bytes", wide + L"\u4e2d", false},
        {"far longer", std::wstring(3000, L'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SetDlgItemTextW(first.window, IDC_INSTALL_FOLDER, c.text.c_str()));
        Guarded<wchar_t> buffer(kPeerFolderUnits);
        auto& folder = *reinterpret_cast<wchar_t(*)[kPeerFolderUnits]>(buffer.get());
        EXPECT_EQ(c.read, ReadPeerFolder(first.window, folder));
        EXPECT_TRUE(buffer.GuardIntact()) << "written past the buffer";
        if (c.read) {
            EXPECT_EQ(c.text, std::wstring(folder));
        }
    }
    // A window without the folder box.
    HWND bare = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    wchar_t folder[kPeerFolderUnits];
    EXPECT_FALSE(ReadPeerFolder(bare, folder));
    DestroyWindow(bare);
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

// The option names the first copy's window in eight upper-case hexadecimal
// digits, and imm as given.  The sample product, started in setup.exe's
// place, logs the command line it got.
TEST(StartElevatedCopy, PassesTheWindowAsEightHexDigitsAndImm)
{
    TestApp();
    FirstCopyWindow first;
    vt::TestFolder logs(L"elevate-option");
    const std::wstring log = logs / L"starts.log";
    for (int imm : {1, 0}) {
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", log.c_str());
        bool started = StartElevatedCopyOf(kSampleProduct.c_str(), first.window, imm);
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", nullptr);
        ASSERT_TRUE(started);
        std::vector<std::string> lines;
        vt::WaitUntil([&] { return (lines = ReadLines(log)).size() >= (imm ? 1u : 2u); }, vt::kGiveUpMs);
        ASSERT_EQ(imm ? 1u : 2u, lines.size());
        const std::string expected = std::string(" ") + kRunAsOption + Hex8(first.window) + kImmKey + std::to_string(imm);
        const std::string& line = lines.back();
        ASSERT_GT(line.size(), expected.size());
        EXPECT_EQ(expected, line.substr(line.size() - expected.size())) << line;
        EXPECT_NE(std::string::npos, line.find("velto.exe")) << line;
    }
    KillProducts();
}

} // namespace

namespace {

// Dispatches this thread's timer messages only (any other message stays
// queued) until done() holds, counting those of window in *turns; false when
// it did not hold within the give-up bound.
bool ServeTimersUntil(HWND window, int* turns, const std::function<bool()>& done)
{
    return vt::WaitUntil([&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            if (msg.hwnd == window)
                ++*turns;
            DispatchMessageW(&msg);
        }
        return done();
    }, vt::kGiveUpMs);
}

// The watch of a copy that has ended: a hand-back already queued decides (the
// first copy is about to end), and only without one is the dialog shown.
// The copy here is setup.exe, which refuses this program's window and ends
// at once.
TEST(Watch, AQueuedHandBackWinsOverTheEndOfTheCopy)
{
    TestApp();
    FirstCopyWindow first;
    ShowWindow(first.window, SW_HIDE);
    ASSERT_TRUE(PostMessageW(first.window, WM_INST_DONE, kDoneHandedBack, kLaunchInstalled));
    ASSERT_TRUE(StartElevatedCopyOf(kSetup.c_str(), first.window, 1));
    // Once the copy has ended (one no longer listed has), two turns of the
    // watch that see its end.
    HANDLE copy = nullptr;
    if (DWORD pid = ChildOf(GetCurrentProcessId(), 0))
        copy = OpenProcess(SYNCHRONIZE, FALSE, pid);
    int turns = 0;
    ASSERT_TRUE(ServeTimersUntil(first.window, &turns,
                                 [&] { return !copy || WaitForSingleObject(copy, 0) == WAIT_OBJECT_0; }));
    if (copy)
        CloseHandle(copy);
    turns = 0;
    ASSERT_TRUE(ServeTimersUntil(first.window, &turns, [&] { return turns >= 2; })) << "the watch stopped";
    EXPECT_FALSE(IsWindowVisible(first.window)) << "shown although the hand-back was queued";

    EXPECT_EQ(std::vector<std::string>{"1 1 3"}, first.Posted());
    EXPECT_TRUE(ServeTimersUntil(first.window, &turns, [&] { return IsWindowVisible(first.window) != 0; }))
        << "without a hand-back the dialog is shown again";
}

} // namespace
