// The dialog object: a window object whose window comes from a dialog
// template, modeless or modal, with the dialog manager's result protocol and
// items kept anchored to the dialog's edges when it is resized.
#pragma once

#include "twin.h"

// Anchoring flags of AnchorItem.  Without a flag of an axis the item moves by
// the whole growth of the dialog on that axis.
constexpr UINT ANCHOR_FIX_X = 0x0001;     // x stays
constexpr UINT ANCHOR_HALF_X = 0x0002;    // x moves by half the growth
constexpr UINT ANCHOR_STRETCH_X = 0x0004; // with ANCHOR_FIX_X: the width grows
constexpr UINT ANCHOR_FIX_Y = 0x0008;
constexpr UINT ANCHOR_HALF_Y = 0x0010;
constexpr UINT ANCHOR_STRETCH_Y = 0x0020;
constexpr UINT ANCHOR_SKIP = 0x0800;      // not touched

struct TAnchorItem {
    UINT flags;
    HWND itemHandle;
    int itemId;
    int x, y;          // position in the dialog's client area when registered
    int width, height; // size then
};

class TDlg : public TWin {
public:
    LPCWSTR templateId;  // resource name or MAKEINTRESOURCE identifier
    BOOL isModal;        // true while RunModal runs
    int anchorCount;
    TAnchorItem* anchors; // C run-time allocation, grown by 50 records

    explicit TDlg(LPCWSTR templateId, TWin* parent = nullptr);
    // Ends a dialog that still exists with IDCANCEL and frees the anchors.
    ~TDlg() override;

    BOOL DestroyHandle() override; // EndDlg(IDCANCEL)
    // IDOK .. IDNO end the dialog with that id.
    BOOL OnCommand(WORD notifyCode, WORD id, HWND control) override;
    BOOL OnCreate(CREATESTRUCTW* createStruct) override; // true: the system sets the focus
    BOOL OnClose() override;
    LRESULT OnQueryOpen() override;
    // Accelerators, then (modeless only) the dialog manager's keys.
    BOOL PreTranslate(MSG* msg) override;
    // The dialog procedure: the handlers' answers in the dialog manager's
    // protocol (return value and DWLP_MSGRESULT); never DefaultProc.
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Creates the dialog modeless from the template in instance (null: the
    // application's).  False when it cannot be created, or (nothing changed)
    // while the object is bound to a window.
    virtual BOOL CreateModeless(HINSTANCE instance);
    // Runs the dialog modal; returns the value given to EndDlg (-1 when the
    // template cannot be used, or while the object is bound to a window).
    virtual INT_PTR RunModal();
    // Destroys the tooltip, then ends a modal dialog or destroys a modeless one.
    virtual BOOL EndDlg(int result);
    // Registers an item to keep anchored; its current geometry is the
    // reference, so register while the dialog has its template size.  Returns
    // the record's index (the first one for an id registered again), or -1
    // (nothing changed) when the dialog has no such item or the record array
    // cannot grow.
    virtual int AnchorItem(int itemId, UINT flags);
    // Places the registered items for the dialog's current size; false when
    // it is minimised or a move cannot be queued.
    virtual BOOL RelayoutItems();
};
