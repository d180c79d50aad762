// The one decoder of window messages: it unpacks a message's arguments and
// calls the window object's handler for it.  TWin::Dispatch and
// TDlg::Dispatch each turn the handler's answer into their own protocol
// (the window procedure's result with DefaultProc, or the dialog manager's
// return value and DWLP_MSGRESULT) by the kind of answer it is.
#pragma once

#include <windows.h>

class TWin;

enum class MessageReply : unsigned char {
    Handled,    // an H handler: the value says whether it handled the message
    WithResult, // an H handler whose message has a result of its own (in result)
    Value,      // a V handler: the value is the result, 0 asks for the default
    Answer,     // the value is the answer itself, never the default
    Passed,     // WM_ACTIVATE: the system must always see it
    Done,       // WM_PRINT, WM_PRINTCLIENT: the result is 0
};

struct DecodedMessage {
    LRESULT value;  // what the handler returned
    LRESULT result; // WithResult: the result the handler wrote (0 when it wrote none)
    MessageReply reply;
};

// WM_CREATE, WM_INITDIALOG and WM_NCDESTROY are the callers' own: like every
// message the decoder does not name, they go to OnOtherMessage (a Value).
DecodedMessage DecodeMessage(TWin& win, UINT message, WPARAM wParam, LPARAM lParam);
