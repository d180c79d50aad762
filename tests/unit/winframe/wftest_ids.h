// Resource ids of the test dialogs (winframe_test.rc).
#pragma once

#define IDD_BASIC 100  // modal-frame popup: two edits, OK (default), Cancel, button 8
#define IDC_EDIT1 101
#define IDC_EDIT2 102
#define IDC_EIGHT 8
#define IDD_CHILD 200  // a child-style dialog
#define IDD_SIZABLE 300 // resizable, one static item for anchoring
#define IDC_ANCHORED 301
