#include "shortcuts.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <memory>

#include "files.h"
#include "handles.h"
#include "log.h"
#include "product.h"
#include "regkey.h"
#include "text.h"

namespace {

// The shell link class, here rather than from the import library of
// identifiers, whose one object brings all of its 1.6 KB along; the
// interfaces come from __uuidof, one identifier each.
constexpr CLSID kClsidShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kMainLink[] = "VELTO for Win.lnk";
constexpr char kUninstallLink[] = "Uninstall VELTO.lnk";
constexpr char kMenuFolder[] = "Velto for Win";
constexpr int kArgumentsUtf8Size = 1024;
// Link texts are read with one unit more than a path may have, so that a
// longer one shows itself instead of coming back cut.
constexpr int kLinkReadUnits = kPathWideSize + 1;

TComPtr<IShellLinkW> NewShellLink()
{
    TComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW), link.OutVoid())))
        link.Reset();
    return link;
}

// Tells the shell that the folder holding path changed; returns once it has
// been processed.
void NotifyFolderChanged(const char* path)
{
    char folder[kPathUtf8Size];
    ParentFolder(path, folder);
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_FLUSH | SHCNF_PATHA, Utf8ToAnsiTemp(folder), nullptr);
}

// A link left by an earlier install starts the product without arguments; one
// with arguments was made by the user and stays.
void RemoveOldStartupLinks(const char* folder)
{
    char pattern[kPathUtf8Size];
    if (JoinPath(pattern, folder, "*.*", sizeof pattern) < 0)
        return;
    std::unique_ptr<Utf8FindData> found(new Utf8FindData);
    TFindHandle search = Utf8FindFirst(pattern, found.get());
    if (!search)
        return;
    char entry[kPathUtf8Size];
    char target[kPathUtf8Size];
    char arguments[kArgumentsUtf8Size];
    do {
        if (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        if (JoinPath(entry, folder, found->cFileName, sizeof entry) < 0)
            continue; // too long to name: left alone
        if (ReadLink(entry, target, arguments) && arguments[0] == '\0' && IsProductLinkTarget(target)
            && Utf8DeleteFile(entry))
            Log("link removed: %s", entry);
    } while (Utf8FindNext(search.Get(), found.get()));
}

// Makes or removes the link name in folder.
void PlaceLink(const char* folder, const char* name, const char* target, bool wanted)
{
    char link[kPathUtf8Size];
    if (JoinPath(link, folder, name, sizeof link) < 0)
        return;
    // A link that was not there to remove is no news.
    if (wanted)
        Log(CreateLink(target, link) ? "link written: %s" : "link not written: %s", link);
    else if (DeleteLink(link))
        Log("link removed: %s", link);
}

} // namespace

bool IsProductLinkTarget(const char* target)
{
    const size_t length = strlen(target);
    const size_t nameLength = sizeof kMainProgram - 1;
    if (length < nameLength)
        return false;
    const char* name = target + length - nameLength;
    // A whole component: C:\tools\notvelto.exe is another program.
    return (name == target || name[-1] == '\\') && EqualAsciiNoCase(name, kMainProgram, static_cast<int>(nameLength));
}

bool CreateLink(const char* target, const char* linkPath)
{
    WideArg wideTarget(target);
    WideArg wideLink(linkPath);
    TComPtr<IShellLinkW> link = NewShellLink();
    if (!link)
        return false;
    char workFolder[kPathUtf8Size];
    ParentFolder(target, workFolder);
    link->SetPath(wideTarget.Text()); // S_FALSE for a target not there yet
    link->SetArguments(L"");
    link->SetWorkingDirectory(Utf8ToWideTemp(workFolder));
    TComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(__uuidof(IPersistFile), file.OutVoid())))
        return false;
    if (FAILED(file->Save(wideLink.Text(), TRUE)))
        return false;
    NotifyFolderChanged(linkPath);
    return true;
}

bool DeleteLink(const char* linkPath)
{
    if (!Utf8DeleteFile(linkPath))
        return false;
    NotifyFolderChanged(linkPath);
    return true;
}

bool ReadLink(const char* linkPath, char* target, char* arguments)
{
    WideArg wideLink(linkPath);
    wchar_t wideTarget[kLinkReadUnits + 1] = {};
    wchar_t wideArguments[kLinkReadUnits + 1] = {};
    {
        TComPtr<IShellLinkW> link = NewShellLink();
        if (!link)
            return false;
        TComPtr<IPersistFile> file;
        if (FAILED(link->QueryInterface(__uuidof(IPersistFile), file.OutVoid())))
            return false;
        if (FAILED(file->Load(wideLink.Text(), STGM_READ)))
            return false;
        if (FAILED(link->GetPath(wideTarget, kLinkReadUnits, nullptr, 0)))
            return false;
        if (arguments)
            link->GetArguments(wideArguments, kLinkReadUnits);
    }
    wideTarget[kLinkReadUnits] = L'\0';
    wideArguments[kLinkReadUnits] = L'\0';
    if (lstrlenW(wideTarget) >= kPathWideSize || lstrlenW(wideArguments) >= kPathWideSize)
        return false;
    WideToUtf8Buf(wideTarget, target, kPathUtf8Size);
    if (arguments)
        WideToUtf8Buf(wideArguments, arguments, kArgumentsUtf8Size);
    return true;
}

void UpdateShortcutsFor(const ShortcutChoice& choice)
{
    if (choice.internal || !choice.installDir)
        return;
    char exe[kPathUtf8Size];
    char uninstaller[kPathUtf8Size];
    if (JoinPath(exe, choice.installDir, kMainProgram, sizeof exe) < 0
        || JoinPath(uninstaller, choice.installDir, kUninstaller, sizeof uninstaller) < 0)
        return; // no link to a cut path
    TRegKeyStack keys(HKEY_CURRENT_USER);
    if (!keys.PushSubKey(kShellFoldersKey, false))
        return;
    char folder[kPathUtf8Size];
    if (keys.ReadText("Startup", folder, sizeof folder)) {
        RemoveOldStartupLinks(folder);
        PlaceLink(folder, kMainLink, exe, choice.startupChecked || choice.silent);
    }
    if (keys.ReadText("Desktop", folder, sizeof folder))
        PlaceLink(folder, kMainLink, exe, choice.desktopChecked || choice.silent);
    if (keys.ReadText("Programs", folder, sizeof folder)) {
        PlaceLink(folder, kMainLink, exe, false);
        char menu[kPathUtf8Size];
        if (JoinPath(menu, folder, kMenuFolder, sizeof menu) >= 0) {
            Utf8CreateFolder(menu); // an existing folder is fine
            PlaceLink(menu, kMainLink, exe, true);
            PlaceLink(menu, kUninstallLink, uninstaller, true);
        }
    }
}
