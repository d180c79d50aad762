#include "registration.h"

#include <windows.h>

#include "payload.h"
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
} // namespace

void WriteAppPathsEntry(const char* exePath, const char* installDir)
{
    TRegKeyStack keys(HKEY_LOCAL_MACHINE);
    if (!keys.PushSubKey(kAppPathsKey, false) || !keys.PushSubKey(kMainProgram, true))
        return;
    keys.WriteText(nullptr, exePath);
    keys.WriteText("Path", installDir);
}

void WriteUninstallEntry(const char* installDir, const char* versionText, bool perUser)
{
    if (!installDir)
        return;
    char icon[kPathUtf8Size];
    char uninstaller[kPathUtf8Size + 2];
    // UTF-8 joins, as for App Paths: read as code page 932, the trail byte of
    // a character before the folder's final backslash would take that
    // backslash for itself and a second one would be added.
    int length = JoinPath(uninstaller + 1, installDir, kUninstaller, kPathUtf8Size);
    if (JoinPath(icon, installDir, kMainProgram, sizeof icon) < 0 || length < 0)
        return; // an entry naming cut paths would point at other files
    // Quoted: the folder may hold blanks, and the value is run as a command line.
    uninstaller[0] = '"';
    uninstaller[length + 1] = '"';
    uninstaller[length + 2] = '\0';
    TRegKeyStack keys(perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    if (!keys.PushSubKey(kUninstallKey, perUser) || !keys.PushSubKey(kUninstallEntry, true))
        return;
    keys.WriteText("DisplayName", kDisplayName);
    keys.WriteText("DisplayIcon", icon);
    keys.WriteText("UninstallString", uninstaller);
    keys.WriteText("InstallLocation", installDir);
    keys.WriteText("DisplayVersion", versionText);
    keys.WriteText("Publisher", kPublisher);
    keys.WriteInt("EstimatedSize", static_cast<int>(kPayloadSizeKb));
    keys.WriteText("HelpLink", ResTextUtf8(IDS_URL_HELP));
    keys.WriteText("URLUpdateInfo", ResTextUtf8(IDS_URL_UPDATE));
    keys.WriteText("URLInfoAbout", ResTextUtf8(IDS_URL_FORUM));
    keys.WriteText("Comments", kContact);
}

void WriteUninstallEntry(const char* installDir, bool perUser)
{
    WriteUninstallEntry(installDir, ProductVersionText(), perUser);
}
