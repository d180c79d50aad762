// The window object: one per window, filed in the application's window table
// under its handle.  Dispatch turns each message into a call of a virtual
// handler; the other operations wrap the per-window system calls.
//
// Handler results: the H handlers return whether they handled the message
// (unhandled ones get DefaultProc); the V handlers return the message result
// (0 asks for DefaultProc); msgdecode.h names which is which.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "hashtbl.h"

// The timer that PumpMessagesFor sets on its own window.
constexpr UINT_PTR WAIT_TIMER_ID = 0x7D00;

class TWin : public THashObjT<unsigned int> {
public:
    RECT winRect;          // rectangle to create the window with; CW_USEDEFAULT x4 at first
    RECT initialRect;      // the window's rectangle when it was created
    HACCEL accelTable;     // used by TranslateAccel; null at first
    TWin* parentObj;       // its window is this window's parent or owner
    BOOL waitBusy;         // true while PumpMessagesFor runs
    BOOL isWide;           // use the W forms of the system calls
    BOOL wantsTrackPos;    // PreScroll fetches the 32-bit thumb position
    HWND handle;           // the window while it exists
    HWND tooltipHandle;    // the window's tooltip control, or null
    int modalDepth;        // message boxes and modal dialogs open over this window
    int serial;            // from the application's nextWindowSerial

    explicit TWin(TWin* parent = nullptr);
    // Destroys the tooltip and the window if they still exist, then takes the
    // object out of the window table.
    ~TWin() override;

    // Has a window, or is filed in a window table: one window per object, so
    // creating or attaching another is refused (it would take the object
    // from the first).
    bool IsBound() const { return handle || prior; }

    virtual void ShowAndUpdate(int showCommand);
    // Create the window from winRect under parentObj's window.  A null or
    // empty class name means the application's class.  Texts may be null.
    // False, and nothing changed, while the object is bound to a window.
    virtual bool CreateAnsi(const char* className, const char* title, DWORD style, DWORD exStyle,
                            HMENU menu);
    virtual bool CreateUtf8(const char* className, const char* title, DWORD style, DWORD exStyle,
                            HMENU menu);
    virtual bool CreateW(const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle,
                         HMENU menu);
    virtual BOOL DestroyHandle();

    // --- Message handlers -------------------------------------------------------
    virtual BOOL OnCommand(WORD notifyCode, WORD id, HWND control);
    virtual BOOL OnSysCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCreate(CREATESTRUCTW* createStruct); // dialogs: the WM_INITDIALOG lParam
    virtual BOOL OnClose();
    virtual BOOL OnDestroy();
    virtual BOOL OnNcDestroy();
    virtual LRESULT OnQueryEndSession(WPARAM wParam, LPARAM lParam); // the answer itself
    virtual BOOL OnEndSession(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnPowerBroadcast(WPARAM event, LPARAM data);
    virtual LRESULT OnQueryOpen(); // the answer itself
    virtual BOOL OnPaint();
    virtual BOOL OnNcPaint(HRGN region);
    virtual BOOL OnSize(UINT sizeType, WORD width, WORD height);
    virtual BOOL OnMove(WORD x, WORD y);
    virtual BOOL OnShowWindow(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnGetMinMaxInfo(MINMAXINFO* info);
    virtual BOOL OnTimer(WPARAM timerId, TIMERPROC callback);
    virtual LRESULT OnSetCursor(HWND window, WORD hitTest, WORD mouseMessage);
    virtual BOOL OnMouseMove(UINT keys, LPARAM position);
    virtual BOOL OnNcHitTest(LPARAM position, LRESULT* result);
    virtual LRESULT OnMeasureItem(UINT controlId, MEASUREITEMSTRUCT* info);
    virtual LRESULT OnDrawItem(UINT controlId, DRAWITEMSTRUCT* info);
    virtual BOOL OnMenuSelect(WORD item, WORD flags, HMENU menu);
    virtual BOOL OnDropFiles(HDROP drop);
    virtual LRESULT OnNotify(UINT controlId, NMHDR* header);
    virtual LRESULT OnContextMenu(HWND window, LPARAM position);
    virtual LRESULT OnHotKey(int hotKeyId);
    virtual BOOL OnActivateApp(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnActivate(WORD state, WORD minimised, HWND otherWindow);
    virtual BOOL OnChar(WPARAM character, LPARAM keyData);
    virtual BOOL OnWindowPosChanged(WINDOWPOS* windowPos);
    virtual BOOL OnWindowPosChanging(WINDOWPOS* windowPos);
    virtual BOOL OnMouseWheel(WORD keys, short delta, short x, short y);
    virtual BOOL OnMouseButton(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnKey(UINT message, WPARAM virtualKey, LPARAM keyData);
    virtual BOOL OnMenuLoop(UINT message, WPARAM wParam);
    virtual BOOL OnInitMenu(UINT message, HMENU menu, WORD lowWord, WORD highWord);
    virtual BOOL OnCtlColor(UINT message, HDC deviceContext, HWND control, LRESULT* result);
    virtual BOOL OnFocus(UINT message, HWND otherWindow);
    // Fetches the 32-bit thumb position when wanted, then OnScroll.
    virtual BOOL PreScroll(UINT message, int request, int position, HWND scrollBar);
    virtual BOOL OnScroll(UINT message, int request, int position, HWND scrollBar);
    virtual BOOL OnPrint(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnAppMessage(UINT message, WPARAM wParam, LPARAM lParam);   // 0x8000-0xBFFF
    virtual LRESULT OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam);  // 0x0400-0x7FFF, 0xC000-
    virtual LRESULT OnOtherMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // --- Wrappers ---------------------------------------------------------------
    // Those marked "window" do nothing and return 0 without a window; the
    // others hand the (possibly null) handle to the system.  Sizes are buffer
    // capacities in the buffer's own units, terminator included.
    virtual UINT GetItemTextAnsi(int id, char* buffer, int size);
    virtual UINT GetItemTextWide(int id, wchar_t* buffer, int size);
    virtual int GetItemTextUtf8(int id, char* buffer, int size); // bytes stored
    virtual BOOL SetItemTextAnsi(int id, const char* text);
    virtual BOOL SetItemTextWide(int id, const wchar_t* text);
    virtual BOOL SetItemTextUtf8(int id, const char* text); // null counts as empty
    virtual UINT GetItemInt(int id, BOOL* translated, BOOL isSigned);
    virtual BOOL SetItemInt(int id, UINT value, BOOL isSigned);
    virtual HWND GetItem(int id);
    virtual BOOL CheckItem(int id, UINT state);
    virtual UINT IsItemChecked(int id);
    virtual BOOL IsVisible();
    virtual BOOL EnableInput(BOOL enable);
    // Message boxes owned by the window; modalDepth is raised while open.
    // Each logs "message: <text>" (log.h, UTF-8).  While MessageBoxes() is
    // false none is shown: the answer is IDOK for MB_OK, else IDCANCEL.
    virtual int MessageBoxAnsi(const char* text, const char* caption, UINT type);
    virtual int MessageBoxWide(const wchar_t* text, const wchar_t* caption, UINT type);
    virtual int MessageBoxUtf8(const char* text, const char* caption, UINT type);
    virtual BOOL BringToTop();    // window
    virtual BOOL SetForeground(); // window
    virtual BOOL ForceForeground();
    virtual BOOL ShowState(int showCommand); // window
    virtual BOOL PostMessageAnsi(UINT message, WPARAM wParam, LPARAM lParam);    // window
    virtual BOOL PostMessageWide(UINT message, WPARAM wParam, LPARAM lParam);    // window
    virtual LRESULT SendMessageAnsi(UINT message, WPARAM wParam, LPARAM lParam); // window
    virtual LRESULT SendMessageWide(UINT message, WPARAM wParam, LPARAM lParam); // window
    virtual LRESULT SendItemMessageAnsi(int id, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT SendItemMessageWide(int id, UINT message, WPARAM wParam, LPARAM lParam);
    // GetWindowRect into rect, or into winRect when rect is null.
    virtual BOOL ReadWindowRect(RECT* rect = nullptr);
    virtual BOOL ReadClientRect(RECT* rect);
    virtual BOOL SetPosition(HWND insertAfter, int x, int y, int width, int height, UINT flags); // window
    virtual HWND Activate(); // window
    virtual int GetWindowTextAnsi(char* buffer, int size);
    virtual BOOL SetWindowTextAnsi(const char* text);
    virtual int GetWindowTextWide(wchar_t* buffer, int size);
    virtual int GetWindowTextUtf8(char* buffer, int size); // bytes stored; size 0 writes nothing
    virtual BOOL SetWindowTextWide(const wchar_t* text);
    virtual BOOL SetWindowTextUtf8(const char* text);
    virtual int GetWindowTextLengthWide();
    // Bytes the window text needs in UTF-8 with its terminator; 0 when empty.
    virtual int GetWindowTextSizeUtf8();
    virtual BOOL Invalidate(const RECT* rect, BOOL erase); // window
    virtual HWND TakeFocus();                               // window; the previous focus
    virtual LONG SetLong(int index, LONG value);            // window; the previous value
    virtual LONG GetLong(int index);                        // window
    virtual UINT_PTR StartTimer(UINT_PTR timerId, UINT milliseconds, TIMERPROC callback); // window
    virtual BOOL StopTimer(UINT_PTR timerId);                                             // window
    virtual TWin* GetParentObj();
    virtual void SetParentObj(TWin* parent);
    virtual BOOL MoveAndResize(int x, int y, int width, int height, BOOL repaint); // window
    // Moves the window to (x, y), kept inside the virtual screen.
    virtual BOOL MoveWithinScreen(int x, int y);

    // --- Waits --------------------------------------------------------------------
    // Dispatches messages for the given time; returns at once when already
    // waiting.  False when its timer cannot be set, or when the window was
    // destroyed during the wait (which ends it).  A quit message ends the
    // wait and is posted again for the application's loop.
    virtual BOOL PumpMessagesFor(DWORD milliseconds);
    // Handles at most one queued message; false when there was none (or it
    // was the quit, which is posted again for the application's loop).
    virtual BOOL ProcessPendingMessages();

    virtual TWin* GetParentObjAlt();
    // Centres the window (by the size in winRect) on the screen, or on the
    // monitor under the cursor.
    virtual BOOL CenterOnScreen(BOOL onCursorMonitor);
    // Keyboard pre-translation of a queued message (see TApp::FilterMessage).
    virtual BOOL PreTranslate(MSG* msg);
    // The object's window procedure.
    virtual LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL TranslateAccel(MSG* msg);
    virtual void SetAccelTable(HACCEL table);
    // A tooltip over the whole client area.  text may be null (no tool);
    // maxWidth and autoPopMs 0 keep the control's defaults.
    virtual BOOL CreateTooltip(const wchar_t* text, int maxWidth, int autoPopMs);
    virtual BOOL SetTooltip(const wchar_t* text, int maxWidth, int autoPopMs);
    // True when it destroyed the tooltip; a tooltip already gone gives false
    // (and is forgotten).
    virtual BOOL DestroyTooltip();

protected:
    // WM_NCDESTROY: the last normal rectangle kept, unbound, handle null.
    void FinishNcDestroy(bool callDefault);
};
