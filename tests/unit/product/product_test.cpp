// The running product and its launch, against real windows and processes:
// the sample product's velto.exe runs in the test prefix.  Every test here
// holds the product_windows lock, and each one starts and ends with no
// product window open, so they see only the products they started.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "instapp.h"
#include "instcmn.h"
#include "instdlg.h"
#include "launch.h"
#include "resource_ids.h"
#include "testlib.h"

namespace {

const std::wstring kSampleProduct = std::wstring(VELTO_SAMPLE_PAYLOAD_W) + L"\\velto.exe";

bool HasProductClass(HWND window)
{
    char name[256];
    return GetClassNameA(window, name, sizeof name) > 0 && std::strcmp(name, "velto_class") == 0;
}

// The sample product's windows, in the order EnumWindows gives them.
struct ProductWindow {
    HWND window;
    DWORD processId;
};
BOOL CALLBACK CollectProductWindow(HWND window, LPARAM list)
{
    if (HasProductClass(window)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        reinterpret_cast<std::vector<ProductWindow>*>(list)->push_back({window, pid});
    }
    return TRUE;
}
std::vector<ProductWindow> SampleProductWindows()
{
    std::vector<ProductWindow> found;
    EnumWindows(CollectProductWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

BOOL CALLBACK CountWindow(HWND, LPARAM count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// Ends every sample product by force, without the code under test.
void KillSampleProducts()
{
    for (const ProductWindow& w : SampleProductWindows()) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, w.processId);
        if (process) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
    }
}

// How long a wait for a product to come up may take: a bound for a machine
// whose every core is busy, not a time anything takes.
constexpr DWORD kStartBoundMs = 120000;

HWND WaitForWindowOf(DWORD processId)
{
    HWND found = nullptr;
    vt::WaitUntil([&] {
        for (const ProductWindow& w : SampleProductWindows()) {
            if (w.processId == processId)
                found = w.window;
        }
        return found != nullptr;
    }, kStartBoundMs);
    return found;
}

// Waits for the one product a test launched to open its window: it writes
// its start log first, and the teardown ends products by their windows.
bool WaitForAProductWindow()
{
    return vt::WaitUntil([] { return !SampleProductWindows().empty(); }, kStartBoundMs);
}

// Whether a process runs a program whose path (as the system names its
// image) begins with folder, which ends in a backslash.  A process exists as
// soon as its creation has returned, so none here means none was started.
bool AnyProcessRunsFrom(const std::wstring& folder)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return true;
    bool found = false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        wchar_t image[1024];
        DWORD units = 1024;
        if (QueryFullProcessImageNameW(process, 0, image, &units))
            found = CompareStringOrdinal(image, static_cast<int>(std::min<size_t>(units, folder.size())), folder.c_str(),
                                         static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

uint64_t ExitTime(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return vt::AsUint64(exited);
}

class Product : public ::testing::Test {
protected:
    void SetUp() override
    {
        KillSampleProducts();
        ASSERT_TRUE(SampleProductWindows().empty()) << "a product window of an earlier run is still open";
    }
    void TearDown() override { KillSampleProducts(); }

    // Starts the sample product with the given switches and waits for its window.
    // Callers pass /EXIT_AFTER, so that a product ignoring WM_CLOSE ends even
    // if this program dies before its teardown.
    // Its start log goes to a test folder: beside the program it would land in
    // the build's payload folder, which holds the seven product files only.
    HWND Start(vt::Process& process, const std::wstring& switches)
    {
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", (logs / L"starts.log").c_str());
        bool started = process.Start(L"\"" + kSampleProduct + L"\" " + switches);
        SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", nullptr);
        return started ? WaitForWindowOf(process.Id()) : nullptr;
    }

    vt::TestFolder logs{L"product-logs"};
};

// Top-level windows of this process with a class name of the test's choice.
class OwnWindow {
public:
    explicit OwnWindow(const wchar_t* className) : className_(className)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = className;
        RegisterClassW(&wc);
        window_ = CreateWindowW(className, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    }
    ~OwnWindow()
    {
        DestroyWindow(window_);
        UnregisterClassW(className_.c_str(), GetModuleHandleW(nullptr));
    }
    HWND Get() const { return window_; }
    // True when a WM_CLOSE waits in this thread's queue for the window.
    bool GotClose() const
    {
        MSG msg;
        return PeekMessageW(&msg, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
    }

private:
    std::wstring className_;
    HWND window_ = nullptr;
};

struct ClassCase {
    const char* label;
    const wchar_t* className;
    bool isProduct;
};

const ClassCase kClassCases[] = {
    {"Exact", L"velto_class", true},
    {"UpperCase", L"VELTO_CLASS", true},
    {"MixedCase", L"Velto_Class", true},
    {"LongerName", L"velto_classic", true},
    {"LongerNameOtherCase", L"VELTO_CLASS_Window2", true},
    {"OneCharacterShort", L"velto_clas", false},
    {"HyphenForUnderscore", L"velto-class", false},
    {"LeadingCharacter", L"xvelto_class", false},
    {"ProductNameOnly", L"velto", false},
    {"LastCharacterDiffers", L"velto_clasz", false},
};

void PrintTo(const ClassCase& c, std::ostream* os)
{
    *os << c.label;
}

class ProductClass : public Product, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ProductClass, CountsByTheFirstElevenCharactersInAnyCase)
{
    const ClassCase& c = GetParam();
    OwnWindow own(c.className);
    ASSERT_TRUE(own.Get());

    LONG flag = 0x5EEDBEEF;
    EXPECT_EQ(TRUE, ProductWindowProc(own.Get(), reinterpret_cast<LPARAM>(&flag)));
    EXPECT_EQ(c.isProduct ? 1 : 0x5EEDBEEF, flag) << "the flag is set to 1 or left alone";
    EXPECT_EQ(c.isProduct, IsProductRunning());
    if (!c.isProduct) {
        // Not the product's: nothing is posted to it (and no wait on this process).
        CloseRunningProduct();
        EXPECT_FALSE(own.GotClose());
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ProductClass, ::testing::ValuesIn(kClassCases),
                         [](const ::testing::TestParamInfo<ClassCase>& info) { return info.param.label; });

TEST_F(Product, NoneRunningIsFoundAndCloseDoesNothing)
{
    OwnWindow other(L"velto_clas");
    EXPECT_FALSE(IsProductRunning());
    CloseRunningProduct();
    EXPECT_FALSE(other.GotClose());
    EXPECT_FALSE(IsProductRunning());
}

TEST_F(Product, AWindowThatCannotBeReadIsPassedOver)
{
    LONG flag = 0;
    EXPECT_EQ(TRUE, ProductWindowProc(nullptr, reinterpret_cast<LPARAM>(&flag)));
    EXPECT_EQ(TRUE, ProductWindowProc(reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7FFF0)), 0));
    EXPECT_EQ(0, flag);
}

TEST_F(Product, RunningProductIsFoundAndClosed)
{
    vt::Process product;
    ASSERT_TRUE(Start(product, L"/EXIT_AFTER=60000"));
    EXPECT_TRUE(IsProductRunning());
    EXPECT_EQ(STILL_ACTIVE, product.Wait(0)) << "looking for it does not close it";

    CloseRunningProduct();
    EXPECT_EQ(0u, product.Wait(0)) << "ended through WM_CLOSE before the call returned";
    EXPECT_FALSE(IsProductRunning());
}

// USER32 is delay-loaded: this is the slot its calls go through.
extern "C" void* DelayedMsgWait asm("__imp__MsgWaitForMultipleObjects@20");

// What the close's waits gave back, through this program's import of
// MsgWaitForMultipleObjects; beforeFirstWait runs once, as the first wait begins.
struct CloseWaits {
    static std::vector<DWORD>& Results()
    {
        static std::vector<DWORD> results;
        return results;
    }
    static std::function<void()>& BeforeFirstWait()
    {
        static std::function<void()> act;
        return act;
    }
    static vt::ImportHook*& Hook()
    {
        static vt::ImportHook* hook = nullptr;
        return hook;
    }
    static DWORD WINAPI Wait(DWORD count, const HANDLE* handles, BOOL all, DWORD ms, DWORD wake)
    {
        if (Results().empty() && BeforeFirstWait())
            BeforeFirstWait()();
        auto real = reinterpret_cast<decltype(&MsgWaitForMultipleObjects)>(Hook()->Real());
        DWORD result = real(count, handles, all, ms, wake);
        Results().push_back(result);
        return result;
    }
};

// The window on top of the order is asked first.  It ignores WM_CLOSE; the
// test ends its process once the close waits for it.  Only then may the
// second window be asked, so the second process cannot end before the
// first, and each wait ends with its process, not with the 10 s.
TEST_F(Product, TwoProductsAreClosedOneAfterTheOther)
{
    vt::Process closes, ignores;
    ASSERT_TRUE(Start(closes, L"/EXIT_AFTER=600000"));
    HWND first = Start(ignores, L"/IGNORE_CLOSE /EXIT_AFTER=600000");
    ASSERT_TRUE(first);
    SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    std::vector<ProductWindow> order = SampleProductWindows();
    ASSERT_EQ(2u, order.size());
    ASSERT_EQ(ignores.Id(), order[0].processId) << "the fixture needs the ignoring window enumerated first";

    CloseWaits::Results().clear();
    CloseWaits::BeforeFirstWait() = [&] {
        EXPECT_EQ(STILL_ACTIVE, closes.Wait(0)) << "the second product was closed before the first was waited for";
        TerminateProcess(ignores.Handle(), 0);
    };
    {
        vt::ImportHook hook(&DelayedMsgWait, "user32.dll", "MsgWaitForMultipleObjects",
                            reinterpret_cast<void*>(&CloseWaits::Wait));
        ASSERT_NE(nullptr, hook.Real());
        CloseWaits::Hook() = &hook;
        CloseRunningProduct();
        CloseWaits::Hook() = nullptr;
    }
    CloseWaits::BeforeFirstWait() = nullptr;

    EXPECT_EQ(0u, ignores.Wait(0));
    EXPECT_EQ(0u, closes.Wait(0)) << "closed through WM_CLOSE within the call";
    EXPECT_GE(ExitTime(closes.Handle()), ExitTime(ignores.Handle()))
        << "the second window was asked before the first one's process had ended";
    EXPECT_EQ(std::vector<DWORD>({WAIT_OBJECT_0, WAIT_OBJECT_0}), CloseWaits::Results())
        << "each wait ends with its process";
    EXPECT_FALSE(IsProductRunning());
}

TEST_F(Product, OneThatIgnoresCloseIsGivenUpAfterTenSeconds)
{
    vt::Process product;
    ASSERT_TRUE(Start(product, L"/IGNORE_CLOSE /EXIT_AFTER=120000"));

    DWORD start = GetTickCount();
    CloseRunningProduct();
    DWORD took = GetTickCount() - start;

    EXPECT_GE(took, 9900u);
    // Given up, not waited out: the product would end by itself only after
    // two minutes, and it still runs when the close returns.
    EXPECT_EQ(STILL_ACTIVE, product.Wait(0));
    EXPECT_TRUE(IsProductRunning());
}

// While it waits for a product that will not close, the setup dialog keeps
// working: a message sent to it is answered and a posted one dispatched
// during the wait, which keeps its full length.  The "product" is a window
// of this process on a thread of its own, which ignores WM_CLOSE and asks
// the dialog instead; the process waited for is this one, which does not end.
std::atomic<bool> InCloseWait{false};
HWND AskedDialog = nullptr;
constexpr UINT kAsked = 0x8123;  // sent by the product when asked to close
constexpr UINT kPosted = 0x8124; // posted right after

LRESULT CALLBACK StubbornProduct(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        SendMessageW(AskedDialog, kAsked, 0, 0);
        PostMessageW(AskedDialog, kPosted, 0, 0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class AnsweringDialog : public TDlg {
public:
    AnsweringDialog() : TDlg(MAKEINTRESOURCEW(IDD_SETUP)) {}
    bool answeredInWait = false, dispatchedInWait = false;
    LRESULT OnAppMessage(UINT message, WPARAM, LPARAM) override
    {
        if (message == kAsked)
            answeredInWait = InCloseWait;
        else if (message == kPosted)
            dispatchedInWait = InCloseWait;
        else
            return FALSE;
        return TRUE;
    }
};

TEST_F(Product, TheWaitForAProductThatWillNotCloseKeepsTheDialogAnswering)
{
    static TInstApp* app = new TInstApp(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL);
    ASSERT_NE(nullptr, app);
    AnsweringDialog dlg;
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    CurrentApp->mainWindow = &dlg;
    AskedDialog = dlg.handle;

    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD productThread = 0;
    std::thread product([&] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = StubbornProduct;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"velto_class";
        RegisterClassW(&wc);
        HWND window = CreateWindowW(L"velto_class", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        productThread = GetCurrentThreadId();
        SetEvent(ready);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        DestroyWindow(window);
        UnregisterClassW(L"velto_class", GetModuleHandleW(nullptr));
        SetEvent(ended);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);

    InCloseWait = true;
    DWORD start = GetTickCount();
    CloseRunningProduct();
    DWORD took = GetTickCount() - start;
    InCloseWait = false;

    // A product still waiting for its answer gets it here.
    PostThreadMessageW(productThread, WM_QUIT, 0, 0);
    while (MsgWaitForMultipleObjects(1, &ended, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    product.join();
    CloseHandle(ended);
    CurrentApp->mainWindow = nullptr;
    dlg.DestroyHandle();

    EXPECT_TRUE(dlg.answeredInWait) << "the dialog answered only after the wait";
    EXPECT_TRUE(dlg.dispatchedInWait);
    EXPECT_GE(took, 9900u) << "the wait keeps its length";
}

// --- Launch ---------------------------------------------------------------------------------

// A folder holding a copy of the sample product.
class ProductFolder {
public:
    explicit ProductFolder(const std::wstring& name) : folder_(name)
    {
        copied_ = CopyFileW(kSampleProduct.c_str(), Program().c_str(), TRUE) != 0;
    }
    bool Copied() const { return copied_; }
    const vt::TestFolder& Folder() const { return folder_; }
    std::wstring Program() const { return folder_ / L"velto.exe"; }

private:
    vt::TestFolder folder_;
    bool copied_ = false;
};

// The first line the product wrote to its start log, without its line end.
bool ReadFirstStart(const std::wstring& log, std::string* line)
{
    std::string bytes;
    if (!vt::WaitUntil([&] { return vt::ReadBytes(log, &bytes) && bytes.find("\r\n") != std::string::npos; },
                       kStartBoundMs))
        return false;
    *line = bytes.substr(0, bytes.find("\r\n"));
    return true;
}

// The program path in quotation marks, in UTF-8 as the product logs it.
std::string Quoted(const std::wstring& path)
{
    std::string quoted(1, '"');
    quoted.append(vt::Narrow(path));
    quoted.push_back('"');
    return quoted;
}

struct LaunchCase {
    const char* label;
    int mode;
    const char* expectedTail; // what follows the quoted program path
};

const LaunchCase kLaunchCases[] = {
    {"Plain", 0, " "},
    {"FirstRun", 2, " /FIRST_RUN"},
    {"Installed", 3, " /INSTALLED"},
    {"Updated", 4, " /UPDATED"},
    {"UpdateError", 5, " /UPDATE_ERR"},
    {"ModeOneHasNoSwitch", 1, " "},
    {"ModeSixHasNoSwitch", 6, " "},
    {"NegativeModeHasNoSwitch", -1, " "},
};

void PrintTo(const LaunchCase& c, std::ostream* os)
{
    *os << c.label;
}

class Launch : public Product, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(Launch, PassesTheSwitchOfItsMode)
{
    const LaunchCase& c = GetParam();
    ProductFolder product(L"launch-mode");
    ASSERT_TRUE(product.Copied());
    // The product learns where to log from the environment it inherits.
    const std::wstring log = product.Folder() / L"starts-inherited.log";
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", log.c_str()));

    EXPECT_TRUE(LaunchProductFrom(product.Folder().Utf8().c_str(), c.mode));
    std::string line;
    ASSERT_TRUE(ReadFirstStart(log, &line)) << "the product did not start";
    EXPECT_EQ(Quoted(product.Program()).append(c.expectedTail), line);
    SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", nullptr);
    EXPECT_TRUE(WaitForAProductWindow());
}

INSTANTIATE_TEST_SUITE_P(Modes, Launch, ::testing::ValuesIn(kLaunchCases),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) { return info.param.label; });

TEST_F(Product, LaunchRunsInTheFolderAndDoesNotWait)
{
    ProductFolder product(L"launch \u00DCber \u65E5\u672C");
    ASSERT_TRUE(product.Copied());
    // A relative log name lands in the product's current folder, which must
    // be the install folder (this program's own is elsewhere).
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", L"started-here.log"));

    const bool started = LaunchProductFrom(product.Folder().Utf8().c_str(), kLaunchInstalled);
    SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", nullptr);
    ASSERT_TRUE(started);
    std::string line;
    ASSERT_TRUE(ReadFirstStart(product.Folder() / L"started-here.log", &line));
    EXPECT_EQ(Quoted(product.Program()).append(" /INSTALLED"), line);
    // Back only once the product waits for input: its window is there for
    // the next install to close.
    EXPECT_TRUE(IsProductRunning()) << "no product window when the call returned";
    EXPECT_TRUE(AnyProcessRunsFrom(product.Folder().Path() + L"\\"));
}

// The write end of a pipe, made inheritable in this program: while a started
// program holds a copy, the pipe stays whole after this program closes its
// own end.  Copies are made when the process is created, so the answer is
// there as soon as the start has returned.
class InheritablePipe {
public:
    InheritablePipe()
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        made_ = CreatePipe(&read_, &write_, &inherit, 0) && SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
    }
    ~InheritablePipe()
    {
        CloseWriteEnd();
        if (read_)
            CloseHandle(read_);
    }
    bool Made() const { return made_; }
    void CloseWriteEnd()
    {
        if (write_)
            CloseHandle(write_);
        write_ = nullptr;
    }
    // With this program's write end closed: whether another process holds one.
    bool HeldElsewhere() const
    {
        DWORD available = 0;
        return PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) != 0;
    }

private:
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
    bool made_ = false;
};

// The product is started without this program's handles: an installer's
// open files, pipes and events are not the product's to keep.  A start that
// does pass them is shown first, so that the check is known to see them.
TEST_F(Product, LaunchPassesNoHandleToTheProduct)
{
    ProductFolder product(L"launch-handles");
    ASSERT_TRUE(product.Copied());
    {
        InheritablePipe pipe;
        ASSERT_TRUE(pipe.Made());
        std::wstring command = L"\"" + product.Program() + L"\" /EXIT_AFTER=60000";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION inheriting = {};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                   &inheriting));
        pipe.CloseWriteEnd();
        EXPECT_TRUE(pipe.HeldElsewhere()) << "a child given the handles holds the pipe";
        TerminateProcess(inheriting.hProcess, 1);
        WaitForSingleObject(inheriting.hProcess, INFINITE);
        CloseHandle(inheriting.hThread);
        CloseHandle(inheriting.hProcess);
        EXPECT_FALSE(pipe.HeldElsewhere()) << "its copy went with it";
    }
    InheritablePipe pipe;
    ASSERT_TRUE(pipe.Made());
    ASSERT_TRUE(LaunchProductFrom(product.Folder().Utf8().c_str(), kLaunchFirstRun));
    pipe.CloseWriteEnd();
    EXPECT_FALSE(pipe.HeldElsewhere()) << "the product was given this program's handles";
    EXPECT_TRUE(WaitForAProductWindow());
}

// The dialog's LaunchProduct starts the program from the folder in its edit
// box, not from installDir: an elevated copy writes the folder it installed
// into back there.
TEST_F(Product, TheDialogLaunchesFromTheFolderInItsEditBox)
{
    static TInstApp* app = new TInstApp(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL);
    ASSERT_NE(nullptr, app);
    ProductFolder sent(L"launch-sent \u00e9");
    ProductFolder own(L"launch-own");
    ASSERT_TRUE(sent.Copied());
    ASSERT_TRUE(own.Copied());
    TInstDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    CopyBounded(dlg.installDir, own.Folder().Utf8().c_str(), kPathUtf8Size);
    ASSERT_TRUE(SetDlgItemTextW(dlg.handle, IDC_INSTALL_FOLDER, sent.Folder().Path().c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", L"started-here.log"));

    const bool started = dlg.LaunchProduct(kLaunchFirstRun);
    SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", nullptr);
    ASSERT_TRUE(started);
    std::string line;
    ASSERT_TRUE(ReadFirstStart(sent.Folder() / L"started-here.log", &line));
    EXPECT_EQ(Quoted(sent.Program()).append(" /FIRST_RUN"), line);
    EXPECT_FALSE(vt::Exists(own.Folder() / L"started-here.log"));

    // An edit box naming a folder without the program starts nothing.
    vt::TestFolder empty(L"launch-empty");
    ASSERT_TRUE(SetDlgItemTextW(dlg.handle, IDC_INSTALL_FOLDER, empty.Path().c_str()));
    EXPECT_FALSE(dlg.LaunchProduct(kLaunchFirstRun));
    dlg.DestroyHandle();
}

// A folder of exactly `units` UTF-16 units below base, made one level at a
// time (a Linux name holds at most 255 bytes).
std::wstring DeepFolder(const std::wstring& base, size_t units)
{
    std::wstring path = base;
    while (path.size() < units) {
        const size_t remaining = units - path.size(); // a backslash and a name
        size_t add = remaining - 1;
        if (add > 100)
            add = remaining - 101 >= 2 ? 100 : 50; // never leave room for a backslash alone
        path += L"\\" + std::wstring(add, L'd');
        CreateDirectoryW(path.c_str(), nullptr);
    }
    return path;
}

TEST_F(Product, LaunchWithoutAProgramReturnsFalseAndShowsNothing)
{
    vt::TestFolder empty(L"launch-empty");
    // No folder names no install: the product in this program's own current
    // folder is not the one to start.
    ProductFolder here(L"launch-here");
    ASSERT_TRUE(here.Copied());
    wchar_t ownFolder[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, ownFolder));
    ASSERT_TRUE(SetCurrentDirectoryW(here.Folder().Path().c_str()));
    EXPECT_FALSE(LaunchProductFrom("", kLaunchFirstRun));
    SetCurrentDirectoryW(ownFolder);

    vt::TestFolder base(L"launch-long");
    // folder + "\velto.exe" is 260 units, one more than a path holds; a path
    // cut to fit would name velto.ex, which is a product too.
    const std::wstring deep = DeepFolder(base.Path(), 250);
    ASSERT_EQ(250u, deep.size());
    ASSERT_TRUE(CopyFileW(kSampleProduct.c_str(), (deep + L"\\velto.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(kSampleProduct.c_str(), (deep + L"\\velto.ex").c_str(), FALSE));
    const std::wstring tooLong = DeepFolder(base.Path(), 300);
    ASSERT_TRUE(CopyFileW(kSampleProduct.c_str(), (tooLong + L"\\velto.exe").c_str(), FALSE));

    struct {
        const char* label;
        std::string folder;
    } rows[] = {
        {"empty folder", empty.Utf8()},
        {"missing folder", empty.Utf8() + "\\missing"},
        {"program path one unit too long", vt::Narrow(deep)},
        {"folder longer than a path", vt::Narrow(tooLong)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_FALSE(LaunchProductFrom(row.folder.c_str(), kLaunchFirstRun));
    }
    EXPECT_FALSE(LaunchProductFrom(nullptr, kLaunchFirstRun));

    // Nothing was shown (a message box would be a window of this thread) and
    // no program of these folders was started.
    int own = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&own));
    EXPECT_EQ(0, own);
    EXPECT_FALSE(AnyProcessRunsFrom(here.Folder().Path() + L"\\"));
    EXPECT_FALSE(AnyProcessRunsFrom(base.Path() + L"\\"));
    EXPECT_FALSE(IsProductRunning());
}

} // namespace
