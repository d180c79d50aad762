/*
 * Supplies the usage texts and creates the setup dialog that serves as the application's main
 * window.
 */
#include "instapp.h"

#include <windows.h>
#include <commctrl.h>

#include "instdlg.h"

const char kUsageText[] = "Velto_installer usage\r\n"
                          "  /SILENT ... silent install mode\r\n"
                          "  /INSTDIR=\"path\" ... default path\r\n"
                          "  /HELP ... show help(this message)";
const char kUsageCaption[] = "msg";

bool TInstApp::CreateMainWindow()
{
    InitCommonControls();
    auto* dialog = new TInstDlg();
    // Set before the window exists, so code running during its creation already finds the dialog.
    mainWindow = dialog;
    return dialog->CreateModeless(nullptr) != FALSE;
}
