// The product's entries in the machine's registry: the App Paths entry that
// lets Windows find "velto.exe" by name, and the entry in the list of
// installed programs.  Both live under HKEY_LOCAL_MACHINE, so they need
// administrator rights; without them the keys do not open and nothing is
// written.  Texts are UTF-8 and are stored as REG_SZ UTF-16.  Nothing here
// shows a message or reports a result.
#pragma once

// App Paths\velto.exe: the default value = exePath, then "Path" = installDir.
// Nothing is written when the App Paths key itself is missing.
void WriteAppPathsEntry(const char* exePath, const char* installDir);

// Uninstall\VELTO for Win, created or overwritten: "DisplayName",
// "DisplayIcon" (installDir + "velto.exe"), "UninstallString" (installDir +
// "vtremove.exe", unquoted), "DisplayVersion" (versionText), "Publisher",
// "EstimatedSize" (REG_DWORD, in KB), "HelpLink", "URLUpdateInfo",
// "URLInfoAbout" (from the string table, in the UI language) and
// "Comments", in that order.  Values already there under other names stay.
// Nothing is written when the Uninstall key itself is missing, when installDir
// is null, or when either joined path does not fit a 780-byte path.
void WriteUninstallEntry(const char* installDir, const char* versionText);
// The same with this build's version text (ProductVersionText).
void WriteUninstallEntry(const char* installDir);
