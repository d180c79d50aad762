// Shell links and the product's shortcuts on Wine's real shell links and
// registry.  The user's Shell Folders values are pointed at test folders for
// the length of a test and put back afterwards (the tests hold the
// shell_folders lock, so no other test program sees the change).
//
// The shell writes the Shell Folders values anew from the User Shell Folders
// key whenever it resolves one of those folders (Wine's link object does so
// for the desktop at every SetPath), so the tests set and remove each value in
// both keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guarded.h"
#include "instapp.h"
#include "instdlg.h"
#include "resource_ids.h"
#include "shell_fixture.h"
#include "shortcuts.h"
#include "testlib.h"
#include "text.h"

namespace {
using vt::Narrow;
using vt::Widen;

const std::wstring kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const std::wstring kUserShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// --- The link operations ---------------------------------------------------------------

class Links : public ::testing::Test {
protected:
    vt::ComScope com;
    vt::TestFolder dir{L"links"};
};

TEST_F(Links, CreatedLinkReadsBackWithTheTargetsFolderAndNothingElse)
{
    // A non-ASCII folder (Wine's link object keeps the target in the ANSI
    // code page, so only a character that page has), and a target that is
    // not there yet: the path alone counts.
    const std::wstring programs = dir / L"Prog \u00e9";
    ASSERT_TRUE(CreateDirectoryW(programs.c_str(), nullptr));
    struct Case {
        const char* label;
        std::wstring target;
        bool targetExists;
    } cases[] = {
        {"existing target", programs + L"\\velto.exe", true},
        {"missing target", programs + L"\\vtremove.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.targetExists) {
            ASSERT_TRUE(vt::WriteBytes(c.target, "MZ"));
        }
        const std::wstring link = dir / (Widen(c.label) + L".lnk");
        ASSERT_TRUE(CreateLink(Narrow(c.target).c_str(), Narrow(link).c_str()));

        Guarded<char> target(kPathUtf8Size), arguments(1024);
        ASSERT_TRUE(ReadLink(Narrow(link).c_str(), target.get(), arguments.get()));
        EXPECT_EQ(std::string(target.get()), Narrow(c.target));
        EXPECT_EQ(std::string(arguments.get()), "");
        EXPECT_TRUE(target.GuardIntact());
        EXPECT_TRUE(arguments.GuardIntact());

        vt::LinkInfo info = vt::ReadLinkInfo(link);
        ASSERT_TRUE(info.loaded);
        EXPECT_EQ(info.target, c.target);
        EXPECT_EQ(info.workFolder, programs);
        EXPECT_EQ(info.arguments, L"");
        EXPECT_EQ(info.description, L"");
        EXPECT_EQ(info.iconPath, L"");
        EXPECT_EQ(info.hotKey, 0);
        EXPECT_EQ(info.showCommand, SW_SHOWNORMAL);
    }
}

TEST_F(Links, CreateReplacesAnExistingLinkAndFailsWhereNoFileCanBeSaved)
{
    const std::wstring link = dir / L"a.lnk";
    ASSERT_TRUE(vt::MakeLink(link, L"C:\\old\\velto.exe", L"/min"));
    ASSERT_TRUE(CreateLink("C:\\new\\velto.exe", Narrow(link).c_str()));
    vt::LinkInfo info = vt::ReadLinkInfo(link);
    EXPECT_EQ(info.target, L"C:\\new\\velto.exe");
    EXPECT_EQ(info.arguments, L"");
    EXPECT_EQ(info.workFolder, L"C:\\new");

    EXPECT_FALSE(CreateLink("C:\\new\\velto.exe", Narrow(dir / L"missing\\b.lnk").c_str()));
    EXPECT_FALSE(vt::Exists(dir / L"missing"));
    EXPECT_FALSE(CreateLink("C:\\new\\velto.exe", nullptr));
}

TEST_F(Links, DeleteRemovesTheFileAndFailsWhenThereIsNone)
{
    const std::wstring link = dir / L"a.lnk";
    ASSERT_TRUE(CreateLink("C:\\x\\velto.exe", Narrow(link).c_str()));
    EXPECT_TRUE(DeleteLink(Narrow(link).c_str()));
    EXPECT_FALSE(vt::Exists(link));
    EXPECT_FALSE(DeleteLink(Narrow(link).c_str()));
    EXPECT_FALSE(DeleteLink(nullptr));
}

TEST_F(Links, ReadGivesArgumentsOnlyWhenAskedAndRefusesWhatIsNoLink)
{
    const std::wstring link = dir / L"args.lnk";
    ASSERT_TRUE(vt::MakeLink(link, L"C:\\P\\velto.exe", L"/min \u00e9"));
    Guarded<char> target(kPathUtf8Size), arguments(1024);
    ASSERT_TRUE(ReadLink(Narrow(link).c_str(), target.get(), arguments.get()));
    EXPECT_EQ(std::string(target.get()), "C:\\P\\velto.exe");
    EXPECT_EQ(std::string(arguments.get()), "/min \xc3\xa9");
    Guarded<char> targetOnly(kPathUtf8Size);
    ASSERT_TRUE(ReadLink(Narrow(link).c_str(), targetOnly.get(), nullptr));
    EXPECT_EQ(std::string(targetOnly.get()), "C:\\P\\velto.exe");

    ASSERT_TRUE(vt::WriteBytes(dir / L"text.lnk", "not a link at all"));
    ASSERT_TRUE(vt::WriteBytes(dir / L"empty.lnk", ""));
    const std::wstring refused[] = {dir / L"text.lnk", dir / L"empty.lnk", dir / L"none.lnk", dir.Path(),
                                    dir / L"."};
    for (const std::wstring& path : refused) {
        SCOPED_TRACE(Narrow(path));
        Guarded<char> t(kPathUtf8Size), a(1024);
        EXPECT_FALSE(ReadLink(Narrow(path).c_str(), t.get(), a.get()));
        EXPECT_TRUE(t.Untouched());
        EXPECT_TRUE(a.Untouched());
    }
}

// A window that the shell tells of changes to one folder (as an Explorer
// window showing it would be), and the folder-changed events it has heard.
// The notification is sent, not posted: a link operation flushes it, so it
// has arrived when the operation returns.
class FolderWatch {
public:
    explicit FolderWatch(const std::wstring& folder)
    {
        window_ = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        pidl_ = ILCreateFromPathW(folder.c_str());
        if (!window_ || !pidl_)
            return;
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        staticProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FolderWatch::Proc)));
        SHChangeNotifyEntry entry = {pidl_, FALSE};
        id_ = SHChangeNotifyRegister(window_, SHCNRF_ShellLevel, SHCNE_ALLEVENTS, kMessage, 1, &entry);
    }
    ~FolderWatch()
    {
        if (id_)
            SHChangeNotifyDeregister(id_);
        ILFree(pidl_);
        if (window_)
            DestroyWindow(window_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool Registered() const { return id_ != 0; }
    int UpdateDirEvents()
    {
        MSG msg; // a notification posted instead would wait here
        while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return updates_;
    }

private:
    static constexpr UINT kMessage = WM_APP + 7;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<FolderWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == kMessage) {
            self->updates_ += (lParam & SHCNE_UPDATEDIR) != 0;
            return 0;
        }
        return CallWindowProcW(self->staticProc_, window, message, wParam, lParam);
    }
    HWND window_ = nullptr;
    WNDPROC staticProc_ = nullptr;
    PIDLIST_ABSOLUTE pidl_ = nullptr;
    ULONG id_ = 0;
    int updates_ = 0;
};

// Making and deleting a link tell the shell that its folder changed, so that
// a desktop or folder window shows the change; a failed operation tells
// nothing.
TEST_F(Links, MakingAndDeletingALinkTellTheShellItsFolderChanged)
{
    FolderWatch watch(dir.Path());
    ASSERT_TRUE(watch.Registered());
    const std::wstring link = dir / L"a.lnk";
    ASSERT_EQ(0, watch.UpdateDirEvents());
    ASSERT_TRUE(CreateLink("C:\\x\\velto.exe", Narrow(link).c_str()));
    EXPECT_EQ(1, watch.UpdateDirEvents()) << "made";
    ASSERT_TRUE(DeleteLink(Narrow(link).c_str()));
    EXPECT_EQ(2, watch.UpdateDirEvents()) << "deleted";
    ASSERT_FALSE(DeleteLink(Narrow(link).c_str()));
    EXPECT_FALSE(CreateLink("C:\\x\\velto.exe", Narrow(dir / L"missing\\b.lnk").c_str()));
    EXPECT_EQ(2, watch.UpdateDirEvents()) << "told of a change that did not happen";
}

// Arguments of more than 259 units would come back cut from the link object's
// 260-unit read; the link then counts as unreadable.  (The same holds for a
// target, but Wine's link object keeps no target longer than a path.)
TEST_F(Links, ReadRefusesATargetOrArgumentsTooLongForAPath)
{
    struct Case {
        const char* label;
        std::wstring target, arguments;
        bool readable;
    } cases[] = {
        {"target of 259 units", L"C:\\" + std::wstring(246, L'a') + L"\\velto.exe", L"", true},
        {"arguments of 259 units", L"C:\\P\\velto.exe", std::wstring(259, L'x'), true},
        {"arguments of 260 units", L"C:\\P\\velto.exe", std::wstring(260, L'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring link = dir / L"long.lnk";
        ASSERT_TRUE(vt::MakeLink(link, c.target, c.arguments));
        vt::LinkInfo info = vt::ReadLinkInfo(link);
        ASSERT_EQ(info.target, c.target) << "the link object did not keep the whole target";
        ASSERT_EQ(info.arguments, c.arguments);
        Guarded<char> target(kPathUtf8Size), arguments(1024);
        EXPECT_EQ(ReadLink(Narrow(link).c_str(), target.get(), arguments.get()), c.readable);
        if (c.readable) {
            EXPECT_EQ(std::string(target.get()), Narrow(c.target));
            EXPECT_EQ(std::string(arguments.get()), Narrow(c.arguments));
        } else {
            EXPECT_TRUE(target.Untouched());
            EXPECT_TRUE(arguments.Untouched());
        }
    }
}

// --- The product's shortcuts -------------------------------------------------------------

// Points the user's Startup, Desktop and Programs folders at fresh test folders
// and puts the Shell Folders key back afterwards.  The install folder holds the
// two programs the links point to.
class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(backup.Safe());
        ASSERT_TRUE(userBackup.Safe());
        ASSERT_TRUE(vt::KeyExists(HKEY_CURRENT_USER, kShellFolders));
        ASSERT_TRUE(CreateDirectoryW(startup.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(desktop.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(programs.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(install.c_str(), nullptr));
        ASSERT_TRUE(vt::WriteBytes(install + L"\\velto.exe", "MZ"));
        ASSERT_TRUE(vt::WriteBytes(install + L"\\vtremove.exe", "MZ"));
        PointFolders(nullptr);
    }

    // Both keys name the test folders, except for the value missing (if any).
    void PointFolders(const wchar_t* missing)
    {
        const std::pair<const wchar_t*, std::wstring> values[] = {
            {L"Startup", startup}, {L"Desktop", desktop}, {L"Programs", programs}};
        for (const auto& [name, folder] : values) {
            for (const std::wstring& key : {kShellFolders, kUserShellFolders}) {
                vt::SetText(HKEY_CURRENT_USER, key, name, folder);
                if (missing && !wcscmp(missing, name))
                    vt::DeleteValue(HKEY_CURRENT_USER, key, name);
            }
        }
    }

    void Update(bool silent, bool startupChecked, bool desktopChecked, bool internal = false)
    {
        const std::string dirUtf8 = Narrow(install);
        UpdateShortcutsFor({dirUtf8.c_str(), silent, internal, startupChecked, desktopChecked});
    }

    // The link is there and points at program in the install folder, with no
    // arguments and the install folder as working folder.
    void ExpectLinkTo(const std::wstring& link, const wchar_t* program)
    {
        SCOPED_TRACE(Narrow(link));
        Guarded<char> target(kPathUtf8Size), arguments(1024);
        ASSERT_TRUE(ReadLink(Narrow(link).c_str(), target.get(), arguments.get()));
        EXPECT_EQ(std::string(target.get()), Narrow(install + L"\\" + program));
        EXPECT_EQ(std::string(arguments.get()), "");
        EXPECT_EQ(vt::ReadLinkInfo(link).workFolder, install);
    }

    void ExpectMenu()
    {
        EXPECT_EQ(vt::Names(programs), std::vector<std::wstring>{L"Velto for Win"});
        EXPECT_EQ(vt::Names(menu), (std::vector<std::wstring>{L"Uninstall VELTO.lnk", L"VELTO for Win.lnk"}));
        ExpectLinkTo(menu + L"\\VELTO for Win.lnk", L"velto.exe");
        ExpectLinkTo(menu + L"\\Uninstall VELTO.lnk", L"vtremove.exe");
    }

    vt::ComScope com;
    vt::KeyBackup backup{HKEY_CURRENT_USER, kShellFolders};
    vt::KeyBackup userBackup{HKEY_CURRENT_USER, kUserShellFolders};
    vt::TestFolder root{L"shortcuts"};
    const std::wstring startup = root / L"Startup";
    const std::wstring desktop = root / L"Desktop";
    const std::wstring programs = root / L"Programs";
    const std::wstring menu = programs + L"\\Velto for Win";
    const std::wstring install = root / L"Velto \u00e9";
    const std::wstring startupLink = startup + L"\\VELTO for Win.lnk";
    const std::wstring desktopLink = desktop + L"\\VELTO for Win.lnk";
};

// The dialog's UpdateShortcuts reads its two check boxes, installDir, silent
// and internal.
TEST_F(Shortcuts, TheDialogsBoxesAndSettingsDecide)
{
    static TInstApp* app = new TInstApp(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL);
    ASSERT_NE(nullptr, app);
    TInstDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    CopyBounded(dlg.installDir, Narrow(install).c_str(), kPathUtf8Size);
    struct Case {
        const char* label;
        BOOL silent, internal;
        UINT startupBox, desktopBox;
        bool startupLink, desktopLink, menuMade;
    } cases[] = {
        {"interactive, startup box", FALSE, FALSE, BST_CHECKED, BST_UNCHECKED, true, false, true},
        {"interactive, desktop box", FALSE, FALSE, BST_UNCHECKED, BST_CHECKED, false, true, true},
        {"silent, boxes cleared", TRUE, FALSE, BST_UNCHECKED, BST_UNCHECKED, true, true, true},
        {"internal, boxes checked", TRUE, TRUE, BST_CHECKED, BST_CHECKED, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DeleteFileW(startupLink.c_str());
        DeleteFileW(desktopLink.c_str());
        vt::RemoveTree(menu);
        dlg.silent = c.silent;
        dlg.internal = c.internal;
        CheckDlgButton(dlg.handle, IDC_STARTUP, c.startupBox);
        CheckDlgButton(dlg.handle, IDC_DESKTOP, c.desktopBox);

        dlg.UpdateShortcuts();

        EXPECT_EQ(vt::Exists(startupLink), c.startupLink);
        EXPECT_EQ(vt::Exists(desktopLink), c.desktopLink);
        if (c.startupLink)
            ExpectLinkTo(startupLink, L"velto.exe");
        if (c.desktopLink)
            ExpectLinkTo(desktopLink, L"velto.exe");
        if (c.menuMade)
            ExpectMenu();
        else
            EXPECT_FALSE(vt::Exists(menu));
    }
    dlg.DestroyHandle();
}

// Startup and desktop links follow their boxes in an interactive run and are
// always made in a silent one; the menu folder is always made.  Links from an
// earlier install are there before each run.
TEST_F(Shortcuts, BoxesDecideInteractivelySilentMakesBoth)
{
    struct Case {
        const char* label;
        bool silent, startupChecked, desktopChecked;
        bool startupLink, desktopLink;
    } cases[] = {
        {"interactive, both cleared", false, false, false, false, false},
        {"interactive, startup only", false, true, false, true, false},
        {"interactive, desktop only", false, false, true, false, true},
        {"interactive, both checked", false, true, true, true, true},
        {"silent, both cleared", true, false, false, true, true},
        {"silent, both checked", true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(vt::MakeLink(startupLink, install + L"\\velto.exe", L""));
        ASSERT_TRUE(vt::MakeLink(desktopLink, install + L"\\velto.exe", L""));
        vt::RemoveTree(menu);

        Update(c.silent, c.startupChecked, c.desktopChecked);

        EXPECT_EQ(vt::Exists(startupLink), c.startupLink);
        EXPECT_EQ(vt::Exists(desktopLink), c.desktopLink);
        EXPECT_EQ(vt::Names(startup).size(), c.startupLink ? 1u : 0u);
        EXPECT_EQ(vt::Names(desktop).size(), c.desktopLink ? 1u : 0u);
        if (c.startupLink)
            ExpectLinkTo(startupLink, L"velto.exe");
        if (c.desktopLink)
            ExpectLinkTo(desktopLink, L"velto.exe");
        ExpectMenu();
    }
}

// Any link in Startup to a program named velto.exe without arguments goes,
// whatever its own name; a link with arguments, to another program (whose
// name merely ends in velto.exe too), and what is no link stay.
TEST_F(Shortcuts, StartupCleanUpTakesOnlyArgumentlessLinksToTheProduct)
{
    struct Entry {
        const wchar_t* name;
        std::wstring target, arguments;
        bool removed;
    } entries[] = {
        {L"Velto.lnk", L"C:\\Old Place\\velto.exe", L"", true},
        {L"upper.lnk", L"D:\\X\\VELTO.EXE", L"", true},
        {L"mixed case", L"C:\\y\\VeLtO.ExE", L"", true},
        {L"longer name.lnk", L"C:\\y\\myvelto.exe", L"", false},
        {L"another program.lnk", L"C:\\tools\\notvelto.exe", L"", false},
        {L"a folder of that name.lnk", L"C:\\velto.exe\\vtcmd.exe", L"", false},
        {L"own install.lnk", install + L"\\velto.exe", L"", true},
        {L"with arguments.lnk", install + L"\\velto.exe", L"/NOSPLASH", false},
        {L"other.lnk", L"C:\\y\\velto.exe.bak", L"", false},
        {L"other2.lnk", L"C:\\y\\vtcmd.exe", L"", false},
    };
    for (const Entry& e : entries)
        ASSERT_TRUE(vt::MakeLink(startup + L"\\" + e.name, e.target, e.arguments)) << Narrow(e.name);
    ASSERT_TRUE(vt::WriteBytes(startup + L"\\notes.txt", "velto.exe"));
    ASSERT_TRUE(vt::WriteBytes(startup + L"\\broken.lnk", "garbage"));
    ASSERT_TRUE(CreateDirectoryW((startup + L"\\sub.lnk").c_str(), nullptr));

    Update(false, false, false);

    for (const Entry& e : entries)
        EXPECT_EQ(vt::Exists(startup + L"\\" + e.name), !e.removed) << Narrow(e.name);
    EXPECT_TRUE(vt::Exists(startup + L"\\notes.txt"));
    EXPECT_TRUE(vt::Exists(startup + L"\\broken.lnk"));
    EXPECT_TRUE(vt::Exists(startup + L"\\sub.lnk"));
    EXPECT_FALSE(vt::Exists(startupLink));
    vt::LinkInfo kept = vt::ReadLinkInfo(startup + L"\\with arguments.lnk");
    EXPECT_EQ(kept.arguments, L"/NOSPLASH");

    // With the box checked the old links go the same way and the new one is made.
    ASSERT_TRUE(vt::MakeLink(startup + L"\\Velto.lnk", L"C:\\Old Place\\velto.exe", L""));
    Update(false, true, false);
    EXPECT_FALSE(vt::Exists(startup + L"\\Velto.lnk"));
    ExpectLinkTo(startupLink, L"velto.exe");
}

// The rule itself, at its edges: the name as a whole last component, nine
// bytes that may be the whole target, any letter case.
TEST(ProductLinkTarget, IsVeltoExeAsTheWholeLastComponent)
{
    struct {
        const char* target;
        bool product;
    } cases[] = {
        {"velto.exe", true},          // exactly the nine bytes of the name
        {"elto.exe", false},          // eight
        {"\\velto.exe", true},        // ten, after a backslash
        {"xvelto.exe", false},        // ten, inside a longer name
        {"C:\\tools\\notvelto.exe", false},
        {"C:\\tools\\VeLtO.ExE", true},
        {"\\\\server\\share\\velto.exe", true},
        {"C:\\velto.exe\\", false},
        {"C:\\velto.exe ", false},
        {"C:\\velto.ex", false},
        {"C:\\velto.exe.lnk", false},
        {"C:\\\xe3\x83\x99\\velto.exe", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.product, IsProductLinkTarget(c.target)) << c.target;
}

TEST_F(Shortcuts, ALinkDirectlyInProgramsIsReplacedByTheMenuFolder)
{
    ASSERT_TRUE(vt::MakeLink(programs + L"\\VELTO for Win.lnk", install + L"\\velto.exe", L""));
    ASSERT_TRUE(vt::MakeLink(programs + L"\\Other.lnk", install + L"\\velto.exe", L""));
    Update(false, true, true);
    EXPECT_EQ(vt::Names(programs), (std::vector<std::wstring>{L"Other.lnk", L"Velto for Win"}));
    EXPECT_EQ(vt::Names(menu), (std::vector<std::wstring>{L"Uninstall VELTO.lnk", L"VELTO for Win.lnk"}));
}

// A Shell Folders value that is missing skips its own folder and nothing else.
TEST_F(Shortcuts, AMissingFolderValueSkipsOnlyThatFolder)
{
    const wchar_t* values[] = {L"Startup", L"Desktop", L"Programs"};
    for (const wchar_t* missing : values) {
        SCOPED_TRACE(Narrow(missing));
        for (const std::wstring& f : {startup, desktop, programs}) {
            vt::RemoveTree(f);
            ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr));
        }
        PointFolders(missing);

        Update(true, false, false);

        const std::wstring m = missing;
        EXPECT_EQ(vt::Exists(startupLink), m != L"Startup");
        EXPECT_EQ(vt::Exists(desktopLink), m != L"Desktop");
        if (m == L"Programs")
            EXPECT_TRUE(vt::Names(programs).empty());
        else
            ExpectMenu();
    }
}

TEST_F(Shortcuts, NothingIsTouchedWithoutTheKeyOrAFolderOrInAnInternalRun)
{
    ASSERT_TRUE(vt::MakeLink(startup + L"\\Velto.lnk", L"C:\\Old\\velto.exe", L""));
    ASSERT_TRUE(vt::MakeLink(desktopLink, L"C:\\Old\\velto.exe", L""));
    ASSERT_TRUE(vt::MakeLink(programs + L"\\VELTO for Win.lnk", L"C:\\Old\\velto.exe", L""));
    auto unchanged = [&] {
        EXPECT_EQ(vt::Names(startup), std::vector<std::wstring>{L"Velto.lnk"});
        EXPECT_EQ(vt::Names(desktop), std::vector<std::wstring>{L"VELTO for Win.lnk"});
        EXPECT_EQ(vt::Names(programs), std::vector<std::wstring>{L"VELTO for Win.lnk"});
        EXPECT_EQ(vt::ReadLinkInfo(desktopLink).target, L"C:\\Old\\velto.exe");
    };
    {
        SCOPED_TRACE("internal, silent, both boxes checked");
        Update(true, true, true, true);
        unchanged();
    }
    {
        SCOPED_TRACE("no install folder");
        UpdateShortcutsFor({nullptr, true, false, true, true});
        unchanged();
    }
    {
        SCOPED_TRACE("no Shell Folders key");
        ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, kShellFolders.c_str()), ERROR_SUCCESS);
        ASSERT_FALSE(vt::KeyExists(HKEY_CURRENT_USER, kShellFolders));
        Update(true, true, true);
        unchanged();
        EXPECT_FALSE(vt::KeyExists(HKEY_CURRENT_USER, kShellFolders)) << "the key must not be created";
    }
}

TEST_F(Shortcuts, RunningTwiceLeavesOneSetOfLinks)
{
    Update(false, true, true);
    Update(true, false, false);
    EXPECT_EQ(vt::Names(startup), std::vector<std::wstring>{L"VELTO for Win.lnk"});
    EXPECT_EQ(vt::Names(desktop), std::vector<std::wstring>{L"VELTO for Win.lnk"});
    ExpectLinkTo(startupLink, L"velto.exe");
    ExpectLinkTo(desktopLink, L"velto.exe");
    ExpectMenu();
}

// An install folder too long to name its programs in a path makes no link at
// all: a link to a cut path would start something else.
TEST_F(Shortcuts, AnInstallFolderTooLongForItsProgramsMakesNoLinks)
{
    const std::string base = Narrow(install);
    const std::string longDir = base + "\\" + std::string(kPathUtf8Size - base.size() - 8, 'd');
    ASSERT_TRUE(vt::MakeLink(desktopLink, L"C:\\Old\\velto.exe", L""));
    UpdateShortcutsFor({longDir.c_str(), true, false, true, true});
    EXPECT_TRUE(vt::Names(startup).empty());
    EXPECT_EQ(vt::Names(desktop), std::vector<std::wstring>{L"VELTO for Win.lnk"});
    EXPECT_TRUE(vt::Names(programs).empty());
}

} // namespace
