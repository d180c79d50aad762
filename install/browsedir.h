// Choosing the install folder with the shell's folder browser.
#pragma once

class TInstDlg;

// Shows the folder browser over dialog, opened on the folder that its
// folder box names (or that folder's parent while it does not exist yet);
// a confirmed choice replaces the box's text, Cancel leaves it as it was.
void BrowseInstallDir(TInstDlg* dialog);
