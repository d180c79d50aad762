#include "browsedir.h"

#include "instdlg.h"

void BrowseInstallDir(TInstDlg*) {}
