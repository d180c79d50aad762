#include "registration.h"

#include <windows.h>

#include "product.h"
#include "regkey.h"
#include "resource_ids.h"
#include "resstr.h"
#include "text.h"
#include "version.h"

namespace {
constexpr char kAppPathsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kDisplayName[] = "Velto for Win";
constexpr char kUninstallEntry[] = "VELTO for Win";
constexpr char kPublisher[] = "Vandrel Works";
constexpr char kContact[] = "support@velto.example";
// What the installed files take on disk, in KB, as Windows reads the value.
constexpr int kEstimatedSizeKb = 3300;
} // namespace

void WriteAppPathsEntry(const char* exePath, const char* installDir)
{
    TRegKeyStack keys(HKEY_LOCAL_MACHINE);
    if (!keys.PushSubKey(kAppPathsKey, false) || !keys.PushSubKey(kMainProgram, true))
        return;
    keys.WriteText(nullptr, exePath);
    keys.WriteText("Path", installDir);
}

void WriteUninstallEntry(const char* installDir, const char* versionText)
{
    if (!installDir)
        return;
    char icon[kPathUtf8Size];
    char uninstaller[kPathUtf8Size];
    // UTF-8 joins, as for App Paths: read as code page 932, the trail byte of
    // a character before the folder's final backslash would take that
    // backslash for itself and a second one would be added.
    if (JoinPath(icon, installDir, kMainProgram, sizeof icon) < 0
        || JoinPath(uninstaller, installDir, kUninstaller, sizeof uninstaller) < 0)
        return; // an entry naming cut paths would point at other files
    TRegKeyStack keys(HKEY_LOCAL_MACHINE);
    if (!keys.PushSubKey(kUninstallKey, false) || !keys.PushSubKey(kUninstallEntry, true))
        return;
    keys.WriteText("DisplayName", kDisplayName);
    keys.WriteText("DisplayIcon", icon);
    keys.WriteText("UninstallString", uninstaller);
    keys.WriteText("DisplayVersion", versionText);
    keys.WriteText("Publisher", kPublisher);
    keys.WriteInt("EstimatedSize", kEstimatedSizeKb);
    keys.WriteText("HelpLink", ResTextUtf8(IDS_URL_HELP));
    keys.WriteText("URLUpdateInfo", ResTextUtf8(IDS_URL_UPDATE));
    keys.WriteText("URLInfoAbout", ResTextUtf8(IDS_URL_FORUM));
    keys.WriteText("Comments", kContact);
}

void WriteUninstallEntry(const char* installDir)
{
    WriteUninstallEntry(installDir, ProductVersionText());
}
