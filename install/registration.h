// The product's entries in the registry: the App Paths entry that lets
// Windows find "velto.exe" by name (under HKEY_LOCAL_MACHINE, so it needs
// administrator rights; without them the key does not open and nothing is
// written), and the entry in the list of installed programs, the machine's
// or the user's own.  Texts are UTF-8 and are stored as REG_SZ UTF-16.
// Nothing here shows a message or reports a result.
#pragma once

// App Paths\velto.exe: the default value = exePath, then "Path" = installDir.
// Nothing is written when the App Paths key itself is missing.
void WriteAppPathsEntry(const char* exePath, const char* installDir);

// Uninstall\VELTO for Win, created or overwritten: "DisplayName",
// "DisplayIcon" (installDir + "velto.exe"), "UninstallString" (installDir +
// "vtremove.exe" in quotation marks), "InstallLocation" (installDir),
// "DisplayVersion" (versionText), "Publisher", "EstimatedSize" (REG_DWORD,
// the seven files' sizes in KiB, kPayloadSizeKb), "HelpLink",
// "URLUpdateInfo", "URLInfoAbout" (from the string table, in the UI
// language) and "Comments", in that order.  Values already there under other
// names stay.  perUser: under HKEY_CURRENT_USER, where the Uninstall key and
// its parents are made when missing (a fresh profile has none); else under
// HKEY_LOCAL_MACHINE, where nothing is written when the Uninstall key itself
// is missing.  Nothing is written when installDir is null, or when either
// joined path does not fit a 780-byte path.
void WriteUninstallEntry(const char* installDir, const char* versionText, bool perUser = false);
// The same with this build's version text (ProductVersionText).
void WriteUninstallEntry(const char* installDir, bool perUser = false);
