// Shell links (.lnk files) made and read through the shell's link object, and
// the product's shortcuts in the user's Startup, desktop and Programs folders.
// Paths are UTF-8.  COM must be initialised on the calling thread (the
// application object does it).  Nothing here shows a message.
#pragma once

// Saves a link at linkPath to target, replacing an existing file: no
// arguments, the target's folder as working folder, no icon, description,
// hot key or show command of its own.  The target need not exist yet.  True
// when the link file was saved; the shell is then told that the link's
// folder changed.  A null path counts as the empty text.
bool CreateLink(const char* target, const char* linkPath);

// Deletes the file at linkPath and tells the shell that its folder changed.
// True when the file was deleted.
bool DeleteLink(const char* linkPath);

// Loads the link at linkPath.  target receives its target (780 bytes,
// kPathUtf8Size) and arguments, unless null, its arguments (1024 bytes).
// Either longer than 259 UTF-16 units (a 260-unit path) makes the link count
// as unreadable rather than be cut.  True when the link was loaded and its
// target read; on false both buffers are untouched.
bool ReadLink(const char* linkPath, char* target, char* arguments);

// Whether a link's target (UTF-8) is a product program for the Startup
// clean-up: its last component is "velto.exe", letter case ignored, after a
// backslash or as the whole target.
bool IsProductLinkTarget(const char* target);

// What the setup dialog says about the shortcuts: the install folder (UTF-8),
// the silent and internal modes, and check boxes "Register to startup" and
// "Create shortcut on Desktop".
struct ShortcutChoice {
    const char* installDir;
    bool silent;
    bool internal;
    bool startupChecked;
    bool desktopChecked;
};

// Brings the shortcuts in line with the choice, from the folders named in the
// user's Shell Folders key (a missing value skips that folder only):
//  - Startup: first every link without arguments to a program named
//    "velto.exe" (IsProductLinkTarget: any case, any folder, any link name)
//    is removed, without a shell notification; then
//    "VELTO for Win.lnk" is made when the box is checked or the run is silent,
//    else deleted;
//  - Desktop: "VELTO for Win.lnk" made or deleted by the same rule;
//  - Programs: a "VELTO for Win.lnk" directly there is deleted, and the
//    folder "Velto for Win" gets "VELTO for Win.lnk" and "Uninstall VELTO.lnk".
// An internal run, or one without an install folder, touches nothing; so does
// an install folder too long to name its programs in a 780-byte path.  A link
// path that does not fit a 780-byte path is skipped.  Results of the single link operations are not reported.
void UpdateShortcutsFor(const ShortcutChoice& choice);
