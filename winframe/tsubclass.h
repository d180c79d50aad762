// Window objects on windows that something else created: the object is filed
// under the existing handle and the window's procedure is replaced by the
// shared one; what the object does not handle goes to the replaced procedure.
#pragma once

#include "twin.h"

class TSubClass : public TWin {
public:
    WNDPROC previousProc; // the replaced procedure; null when not attached

    explicit TSubClass(TWin* parent = nullptr);
    // Detaches a window that still exists; the TWin part then destroys it.
    ~TSubClass() override;

    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Binds the object to window and replaces its procedure.  False, with
    // the object left unbound, when no previous procedure could be read; and
    // false, nothing changed, when the object is bound already or the window
    // already has a window object (a framework window or another subclass).
    virtual BOOL Attach(HWND window);
    // Puts the previous procedure back; the object stays bound.  False when
    // not attached or without a window.
    virtual BOOL Detach();
};

// For controls inside a framework dialog: keyboard pre-translation goes to
// the parent object, so that dialog navigation works while it has the focus.
class TSubClassCtl : public TSubClass {
public:
    explicit TSubClassCtl(TWin* parent = nullptr) : TSubClass(parent) {}
    BOOL PreTranslate(MSG* msg) override;
};
