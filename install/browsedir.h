// Choosing the install folder with the shell's folder browser.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "text.h"
#include "tsubclass.h"

class TInstDlg;

// The browser's title line, the same in every UI language (UTF-8).
extern const char kBrowseTitle[];
// The caption the browser window is given once it is up (ANSI).
extern const char kBrowseCaption[];
// The browser's settings: only file-system folders, an edit box, the
// new-style dialog (with its own new-folder button), files listed too, and
// shared folders shown.
constexpr UINT kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE | BIF_BROWSEINCLUDEFILES |
                              BIF_SHAREABLE; // 0xC051

// Shows the folder browser over dialog, opened on the folder that its
// folder box (IDC_INSTALL_FOLDER) names, or that folder's parent while it
// does not exist yet; an empty box gives no preset selection.  A confirmed
// choice of a file-system folder replaces the box's text; Cancel, or a
// choice with no file-system path, leaves it exactly as it was.  Nothing is
// shown when the shell allocator cannot be had.  The browser is modal: the
// shell runs its own message loop until it closes.
void BrowseInstallDir(TInstDlg* dialog);

// The shell's browse callback; data is the TBrowseDirDlg of this browse.
// Attaches it on BFFM_INITIALIZED and ignores every other message.  Always 0.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM param, LPARAM data);

// The browser window while one browse lasts: it is subclassed when the
// browser announces that it is up, opened on the starting folder and given
// the product's caption.  Everything else goes to the browser's own procedure.
class TBrowseDirDlg : public TSubClass {
public:
    char* pathBuf;   // the starting folder, UTF-8, terminated; the caller's buffer
    int pathBufSize; // its capacity in bytes, terminator included

    // buffer must stay valid while the object lives.  parent is the window
    // that owns the browser.
    TBrowseDirDlg(char* buffer, int bufferSize, TWin* parent = nullptr);
    // Gives the browser its own procedure back if it still exists.
    ~TBrowseDirDlg() override;

    // TSubClass::Attach, then (whatever that gave): when pathBuf does not
    // name an existing folder it is replaced by its parent folder (left as
    // it is when no parent can be formed, or the parent does not fit in
    // pathBufSize); BFFM_SETSELECTIONW with that path goes to window unless
    // it is empty, and its caption becomes kBrowseCaption.  The result is
    // TSubClass::Attach's.
    BOOL Attach(HWND window) override;
};
