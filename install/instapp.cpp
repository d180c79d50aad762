#include "instapp.h"

#include <windows.h>
#include <commctrl.h>

const char kUsageText[] = "Velto_installer usage\r\n"
                          "  /SILENT ... silent install mode\r\n"
                          "  /INSTDIR=\"path\" ... default path\r\n"
                          "  /HELP ... show help(this message)";
const char kUsageCaption[] = "msg";

bool TInstApp::CreateMainWindow()
{
    InitCommonControls();
    MessageBoxA(nullptr, kUsageText, kUsageCaption, MB_OK);
    EndApplication(); // no main window: the process ends with exit code 0
    return false;
}
