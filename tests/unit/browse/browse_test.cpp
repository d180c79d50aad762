// The folder browser as the setup dialog's Modify button shows it: Wine's
// real shell browser over the real dialog 149, driven from a second thread
// while the shell runs its modal loop on this one.  Built twice and run in an
// English and a Japanese Wine locale.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "browsedir.h"
#include "instapp.h"
#include "instdlg.h"
#include "resource_ids.h"
#include "testlib.h"

namespace {
#if VELTO_EXPECT_JAPANESE
#define FolderBrowser FolderBrowserJapanese
#define FolderBrowserOpens FolderBrowserOpensJapanese
#define BrowseAttach BrowseAttachJapanese
#else
#define FolderBrowser FolderBrowserEnglish
#define FolderBrowserOpens FolderBrowserOpensEnglish
#define BrowseAttach BrowseAttachEnglish
#endif

TApp* TestApp()
{
    static TInstApp* app = new TInstApp(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL);
    return app;
}

std::wstring Text(HWND w)
{
    wchar_t buffer[1024] = {};
    GetWindowTextW(w, buffer, 1024);
    return buffer;
}

std::wstring ClassOf(HWND w)
{
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

// What the driver saw of the browser while it was up.
struct BrowserView {
    HWND window = nullptr;
    HWND owner = nullptr;
    bool ownerDisabled = false;
    std::wstring caption;
    std::vector<std::wstring> statics; // texts of the static controls
    std::wstring treeSelection;        // text of the tree view's selected item
};

enum class Press { Ok, Cancel };

struct FindOwned {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindOwnedDialog(HWND w, LPARAM param)
{
    auto* f = reinterpret_cast<FindOwned*>(param);
    if (IsWindowVisible(w) && GetWindow(w, GW_OWNER) == f->owner && ClassOf(w) == L"#32770") {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectStatics(HWND w, LPARAM param)
{
    if (!_wcsicmp(ClassOf(w).c_str(), L"Static") && IsWindowVisible(w))
        reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(Text(w));
    return TRUE;
}

BOOL CALLBACK FindTree(HWND w, LPARAM param)
{
    if (ClassOf(w) == WC_TREEVIEWW) {
        *reinterpret_cast<HWND*>(param) = w;
        return FALSE;
    }
    return TRUE;
}

std::wstring TreeSelection(HWND browser)
{
    HWND tree = nullptr;
    EnumChildWindows(browser, FindTree, reinterpret_cast<LPARAM>(&tree));
    if (!tree)
        return L"<no tree>";
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item)
        return L"";
    wchar_t text[MAX_PATH] = {};
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    return text;
}

// The union of two windows as they stand on the screen, as a 24-bit BMP file.
bool SaveScreenshot(HWND a, HWND b, const wchar_t* path)
{
    vt::PaintNow(a);
    vt::PaintNow(b);
    RECT ra, rb, r;
    if (!GetWindowRect(a, &ra) || !GetWindowRect(b, &rb))
        return false;
    UnionRect(&r, &ra, &rb);
    return vt::SaveScreenScreenshot(r, path);
}

// How long the driver waits for the browser to come up: a bound for a
// machine whose every core is busy, not a time anything takes.
constexpr DWORD kBrowserWaitMs = 120000;

// Shows a browser with show() on this thread and, from a second thread,
// waits until a visible dialog owned by owner is up (and, when
// waitForCaption, until its caption is the product's, which it gets last),
// reads it, calls meanwhile (if given) with its window, and presses press.
// The browser is shown only once it has been set up, and the starting folder
// is selected before the caption is set, on the browser's thread; what the
// driver reads through messages to that thread is therefore the state after
// both, however slowly the thread runs.
BrowserView DriveBrowser(HWND owner, bool waitForCaption, Press press, const std::function<void()>& show,
                         const std::function<void(HWND)>& meanwhile)
{
    BrowserView view;
    std::thread driver([&] {
        FindOwned f = {owner, nullptr};
        vt::WaitUntil([&] { return EnumWindows(FindOwnedDialog, reinterpret_cast<LPARAM>(&f)), f.found != nullptr; },
                      kBrowserWaitMs);
        if (!f.found)
            return;
        HWND w = f.found;
        view.window = w;
        if (waitForCaption)
            vt::WaitUntil([&] { return Text(w) == L"Velto for Win"; }, kBrowserWaitMs);
        view.owner = GetWindow(w, GW_OWNER);
        view.ownerDisabled = !IsWindowEnabled(owner);
        view.caption = Text(w);
        EnumChildWindows(w, CollectStatics, reinterpret_cast<LPARAM>(&view.statics));
        view.treeSelection = TreeSelection(w);
        if (meanwhile)
            meanwhile(w);
        int id = press == Press::Ok ? IDOK : IDCANCEL;
        PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(w, id)));
    });
    show();
    driver.join();
    return view;
}

BrowserView BrowseOver(TInstDlg* dlg, Press press, const std::function<void(HWND)>& meanwhile = {})
{
    return DriveBrowser(dlg->handle, true, press, [dlg] { BrowseInstallDir(dlg); }, meanwhile);
}

// The tree selection of a browser given no starting folder: the same
// settings over the same owner, but no callback.
std::wstring PlainBrowserSelection(HWND owner)
{
    UseCom(); // as BrowseInstallDir does
    BrowserView v = DriveBrowser(owner, false, Press::Cancel, [owner] {
        wchar_t name[MAX_PATH] = L"";
        BROWSEINFOW info = {};
        info.hwndOwner = owner;
        info.pszDisplayName = name;
        info.ulFlags = kBrowseFlags;
        PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
        if (item)
            CoTaskMemFree(item);
    }, {});
    return v.treeSelection;
}

// A name that neither the Western nor the Japanese ANSI code page holds
// whole, so that a path passed through ANSI anywhere comes out changed.
const std::wstring kUnicodeName = L"Velto \u00E9\u30D9\u30EB\u30C8 \u0436";

// The folders the tests browse, made for one test straight below the system
// drive's root and removed with everything in them when the object goes:
//   <root>\existing\file.txt and <root>\<kUnicodeName>.
// The browser finds a folder it is sent by walking its tree down from the
// drive, matching each level against the path as it was parsed, with the
// level's file times, the access time among them.  A level whose times move
// between the two makes the walk miss, and the browser keeps the selection
// it had.  So no other program writes here (the shared test folder under
// %TEMP% changes all the time while the suite runs), and every folder is read
// once when made: the first read after a change moves the access time (the
// browser's own read, while it parses, would move it), later ones do not.
class BrowseRoot {
public:
    BrowseRoot()
    {
        static int counter = 0;
        wchar_t windows[MAX_PATH] = L"";
        GetSystemWindowsDirectoryW(windows, MAX_PATH);
        path_ = std::wstring(windows, 3) + L"velto-browse-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter++);
        vt::RemoveTree(path_);
        made_ = CreateDirectoryW(path_.c_str(), nullptr) && CreateDirectoryW((*this / L"existing").c_str(), nullptr) &&
                CreateDirectoryW((*this / kUnicodeName).c_str(), nullptr) &&
                vt::WriteBytes(*this / L"existing\\file.txt", "x");
        for (const std::wstring& folder : {path_, *this / L"existing", *this / kUnicodeName})
            made_ = made_ && ReadOnce(folder);
    }
    ~BrowseRoot() { vt::RemoveTree(path_); }
    BrowseRoot(const BrowseRoot&) = delete;
    BrowseRoot& operator=(const BrowseRoot&) = delete;
    bool Made() const { return made_; }
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    static bool ReadOnce(const std::wstring& folder)
    {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE)
            return false;
        while (FindNextFileW(find, &entry)) {
        }
        FindClose(find);
        return true;
    }

    std::wstring path_;
    bool made_ = false;
};

// The setup dialog on its own template, with the production seam; its
// folder box is what each browse starts from.
class FolderBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TestApp();
        vt::ClearProductValues();
        // The shell sets up the user's folders on its first browse in a fresh
        // prefix: that browse is not one of the tests.
        TInstDlg dlg;
        ASSERT_TRUE(dlg.CreateModeless(nullptr));
        BrowseOver(&dlg, Press::Cancel);
        dlg.DestroyHandle();
    }

    void SetUp() override
    {
        ASSERT_TRUE(dlg_.CreateModeless(nullptr));
        SetForegroundWindow(dlg_.handle);
    }
    void TearDown() override { dlg_.DestroyHandle(); }

    void SetFolderBox(const std::wstring& text) { SetDlgItemTextW(dlg_.handle, IDC_INSTALL_FOLDER, text.c_str()); }
    std::wstring FolderBox() { return Text(GetDlgItem(dlg_.handle, IDC_INSTALL_FOLDER)); }
    BrowserView Browse(Press press, const std::function<void(HWND)>& meanwhile = {})
    {
        return BrowseOver(&dlg_, press, meanwhile);
    }
    TInstDlg dlg_;
};

std::wstring LastComponent(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// --- Where the browser opens ---------------------------------------------------------------

struct OpenCase {
    const char* name;
    std::wstring start;  // below the test folder; the folder "existing" and the file "file.txt" exist
    std::wstring opened; // the folder the browser opens on, below the test folder
};

const OpenCase kOpenCases[] = {
    {"ExistingFolderItself", L"existing", L"existing"},
    {"MissingFolderItsParent", L"existing\\Velto", L"existing"},
    {"AFileItsFolder", L"existing\\file.txt", L"existing"},
    {"UnicodeFolderItself", kUnicodeName, kUnicodeName},
    {"MissingBelowUnicodeItsParent", kUnicodeName + L"\\Velto", kUnicodeName},
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class FolderBrowserOpens : public FolderBrowser, public ::testing::WithParamInterface<OpenCase> {};

// The tree shows the folder selected, and OK puts exactly its path in the box.
TEST_P(FolderBrowserOpens, OnTheFolderOrItsParent)
{
    const OpenCase& c = GetParam();
    BrowseRoot root;
    ASSERT_TRUE(root.Made());
    SetFolderBox(root / c.start);
    BrowserView v = Browse(Press::Ok);
    ASSERT_NE(nullptr, v.window) << "no browser came";
    EXPECT_EQ(LastComponent(c.opened), v.treeSelection);
    EXPECT_EQ(root / c.opened, FolderBox());
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderBrowserOpens, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty box, or one too long to be read whole, gives no preset selection:
// the browser opens where one opened without a starting folder does.
TEST_F(FolderBrowser, WithoutAUsableStartOpensWhereAPlainBrowserDoes)
{
    const std::wstring plain = PlainBrowserSelection(dlg_.handle);
    ASSERT_NE(L"", plain);
    BrowseRoot root;
    ASSERT_TRUE(root.Made());
    // Cut to what fits, this would name a missing folder below "existing".
    const std::wstring tooLong = (root / L"existing\\") + std::wstring(kPathUtf8Size, L'x');
    for (const std::wstring& start : {std::wstring(), tooLong}) {
        SCOPED_TRACE(testing::Message() << "start of " << start.size() << " units");
        SetFolderBox(start);
        BrowserView v = Browse(Press::Cancel);
        ASSERT_NE(nullptr, v.window) << "no browser came";
        EXPECT_EQ(plain, v.treeSelection);
        EXPECT_EQ(start, FolderBox());
    }
}

// --- What Cancel and OK leave in the box ------------------------------------------------

// Cancel keeps the text exactly, also where the browser opened on another
// folder than the text names.
TEST_F(FolderBrowser, CancelKeepsTheTextExactly)
{
    BrowseRoot root;
    ASSERT_TRUE(root.Made());
    const std::wstring starts[] = {
        root / L"existing\\not yet",       // opens on "existing"
        root / L"existing",                // opens on it
        root.Path() + L"/existing/",       // slashes and a trailing separator
        L"  " + (root / kUnicodeName) + L" ", // blanks around, characters outside the code page
        L"",
    };
    for (const std::wstring& start : starts) {
        SCOPED_TRACE(vt::Narrow(start));
        SetFolderBox(start);
        BrowserView v = Browse(Press::Cancel);
        ASSERT_NE(nullptr, v.window) << "no browser came";
        EXPECT_EQ(start, FolderBox());
    }
}

// A folder chosen in the browser replaces the text with its full path, in
// UTF-16 as it stands (no trip through the ANSI code page); a chosen item
// with no file-system path (the computer) leaves the text as it was.
TEST_F(FolderBrowser, OkPutsTheChosenFolderInTheBox)
{
    BrowseRoot root;
    ASSERT_TRUE(root.Made());
    const std::wstring start = root / L"existing";
    const std::wstring chosen = root / kUnicodeName;
    PIDLIST_ABSOLUTE computer = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer)));
    struct {
        const char* what;
        WPARAM byPath;
        LPARAM selection;
        std::wstring box; // afterwards
    } rows[] = {
        {"a folder", TRUE, reinterpret_cast<LPARAM>(chosen.c_str()), chosen},
        {"the computer", FALSE, reinterpret_cast<LPARAM>(computer), start},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SetFolderBox(start);
        std::wstring chosenInTree;
        BrowserView v = Browse(Press::Ok, [&](HWND browser) {
            // The browser has walked its tree to the item when the message returns.
            SendMessageW(browser, BFFM_SETSELECTIONW, row.byPath, row.selection);
            chosenInTree = TreeSelection(browser);
        });
        ASSERT_NE(nullptr, v.window) << "no browser came";
        EXPECT_EQ(L"existing", v.treeSelection);
        EXPECT_NE(L"existing", chosenInTree) << "the browser did not follow the selection";
        if (row.byPath) {
            EXPECT_EQ(kUnicodeName, chosenInTree);
        }
        EXPECT_EQ(row.box, FolderBox());
    }
    CoTaskMemFree(computer);
}

// --- The browser window ------------------------------------------------------------------

// Owned by the setup dialog and modal to it, with the product's caption and
// the English title line in every UI language; the browser's own texts are
// the UI language's.  The setup dialog keeps its caption, and no window
// object stays filed under the browser's handle once it is gone.  A picture
// of the browser over the dialog is saved for the documentation.
TEST_F(FolderBrowser, CarriesTheCaptionAndTitleLineOverTheDialog)
{
    const std::wstring dialogCaption = Text(dlg_.handle);
    wchar_t local[MAX_PATH] = L"";
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local)));
    SetFolderBox(std::wstring(local) + L"\\Velto"); // the usual first default
    bool saved = false;
    BrowserView v =
        Browse(Press::Cancel, [&](HWND browser) { saved = SaveScreenshot(dlg_.handle, browser, VELTO_SCREENSHOT_W); });
    ASSERT_NE(nullptr, v.window) << "no browser came";
    EXPECT_EQ(dlg_.handle, v.owner);
    EXPECT_TRUE(v.ownerDisabled) << "modal to the setup dialog";
    EXPECT_TRUE(IsWindowEnabled(dlg_.handle)) << "enabled again afterwards";
    EXPECT_EQ(L"Velto for Win", v.caption);
    ASSERT_FALSE(v.statics.empty());
    EXPECT_EQ(1, std::count(v.statics.begin(), v.statics.end(), L"Select Install Directory"));
    bool localised = false;
    for (const std::wstring& s : v.statics)
        localised |= std::any_of(s.begin(), s.end(), [](wchar_t ch) { return ch > 0x7F; });
    EXPECT_EQ(VELTO_EXPECT_JAPANESE != 0, localised) << "the browser's own texts follow the UI language";
    EXPECT_EQ(dialogCaption, Text(dlg_.handle));
    EXPECT_FALSE(IsWindow(v.window));
    EXPECT_EQ(nullptr, CurrentApp->winTable->FindWindowObj(v.window));
    EXPECT_TRUE(saved);
}

// --- The callback and the subclass on their own ------------------------------------------

// A plain window stands in for the browser: the callback attaches only on
// BFFM_INITIALIZED, and Attach rewrites the starting text within its buffer.
struct AttachCase {
    const char* name;
    std::string start;
    int size;           // pathBufSize
    std::string after;  // pathBuf afterwards; "<root>" stands for the test folder
};

const AttachCase kAttachCases[] = {
    {"ExistingFolderStays", "<root>", kPathUtf8Size, "<root>"},
    {"MissingFolderBecomesItsParent", "<root>\\missing", kPathUtf8Size, "<root>"},
    {"TwoMissingLevelsGoUpOne", "<root>\\missing\\deeper", kPathUtf8Size, "<root>\\missing"},
    {"TrailingSeparatorHasNoParentAndStays", "<root>\\missing\\", kPathUtf8Size, "<root>\\missing\\"},
    {"EmptyStays", "", kPathUtf8Size, ""},
    {"ParentLongerThanTheBufferLeavesItAsItWas", "zz", 3, "zz"},
};

void PrintTo(const AttachCase& c, std::ostream* os) { *os << c.name; }

class BrowseAttach : public ::testing::TestWithParam<AttachCase> {};

std::string Expand(std::string text, const std::string& root)
{
    size_t at = text.find("<root>");
    return at == std::string::npos ? text : text.replace(at, 6, root);
}

TEST_P(BrowseAttach, OpensOnTheFolderOrItsParentAndSetsTheCaption)
{
    const AttachCase& c = GetParam();
    TestApp();
    vt::TestFolder root(L"attach");
    std::string start = Expand(c.start, root.Utf8());
    ASSERT_LT(start.size(), static_cast<size_t>(c.size));
    std::vector<char> buffer(c.size + 16, '\xCC');
    memcpy(buffer.data(), start.c_str(), start.size() + 1);
    HWND window = CreateWindowW(L"STATIC", L"before", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    {
        TBrowseDirDlg browser(buffer.data(), c.size);
        EXPECT_EQ(0, BrowseCallback(window, BFFM_SELCHANGED, 0, reinterpret_cast<LPARAM>(&browser)));
        EXPECT_FALSE(browser.IsBound()) << "only BFFM_INITIALIZED attaches";
        EXPECT_EQ(L"before", Text(window));
        EXPECT_EQ(0, BrowseCallback(window, BFFM_INITIALIZED, 0, reinterpret_cast<LPARAM>(&browser)));
        EXPECT_EQ(window, browser.handle);
        EXPECT_EQ(&browser, CurrentApp->winTable->FindWindowObj(window));
        EXPECT_EQ(Expand(c.after, root.Utf8()), std::string(buffer.data()));
        EXPECT_TRUE(std::all_of(buffer.begin() + c.size, buffer.end(), [](char b) { return b == '\xCC'; }))
            << "written past pathBufSize";
        EXPECT_EQ(L"Velto for Win", Text(window));
    }
    // Nothing stays filed under the handle once the object has gone.
    EXPECT_EQ(nullptr, CurrentApp->winTable->FindWindowObj(window));
    if (IsWindow(window))
        DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrowseAttach, ::testing::ValuesIn(kAttachCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
