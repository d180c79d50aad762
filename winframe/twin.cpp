// TWin: construction, creation, destruction and the dispatch of messages to
// the handlers.  The wrappers and waits are in winops.cpp.
#include "twin.h"

#include "msgdecode.h"
#include "tapp.h"
#include "text.h"

// Creates no window: the object stays unbound until one of the create methods runs. The serial is
// the application's counter before the increment, so a counter of 7 gives 7 and leaves 8; without
// an application it is 0.
TWin::TWin(TWin* parent)
    : accelTable(nullptr), parentObj(parent), waitBusy(FALSE), isWide(TRUE), wantsTrackPos(TRUE),
      handle(nullptr), tooltipHandle(nullptr), modalDepth(0),
      serial(CurrentApp ? CurrentApp->nextWindowSerial++ : 0)
{
    winRect.left = winRect.top = winRect.right = winRect.bottom = CW_USEDEFAULT;
    // Holds only these placeholders until Dispatch reads the real rectangle at WM_CREATE.
    initialRect = winRect;
}

TWin::~TWin()
{
    // The derived parts are gone: the messages DestroyWindow sends reach the
    // TWin handlers.
    TWin::DestroyTooltip();
    // DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, so FinishNcDestroy has
    // normally unbound the object by the next step. The system lets only the thread that created
    // the window destroy it, so delete the object there.
    if (handle)
        DestroyWindow(handle);
    if (CurrentApp) {
        // A failed create leaves nothing behind that could bind a dead object.
        if (CurrentApp->windowBeingCreated == this)
            CurrentApp->windowBeingCreated = nullptr;
        // Removed through the table so that its count stays right.
        if (prior)
            CurrentApp->UnbindWindow(this);
    }
}

void TWin::ShowAndUpdate(int showCommand)
{
    if (!handle)
        return;
    ShowWindow(handle, showCommand);
    // Sends a pending WM_PAINT straight to the window, so the first painting is done on return
    // instead of waiting for the message loop.
    UpdateWindow(handle);
}

// Converts both texts and leaves the work to CreateW, so the window is a wide one here too. A null
// class name becomes an empty one, which CreateW replaces by the application's class. The holders
// must live until CreateW returns.
bool TWin::CreateAnsi(const char* className, const char* title, DWORD style, DWORD exStyle, HMENU menu)
{
    WideTextHolder wideClass(AnsiToWide(className ? className : ""));
    WideTextHolder wideTitle(AnsiToWide(title ? title : ""));
    return CreateW(wideClass.text, wideTitle.text, style, exStyle, menu);
}

bool TWin::CreateUtf8(const char* className, const char* title, DWORD style, DWORD exStyle, HMENU menu)
{
    WideTextHolder wideClass(Utf8ToWide(className ? className : ""));
    WideTextHolder wideTitle(Utf8ToWide(title ? title : ""));
    return CreateW(wideClass.text, wideTitle.text, style, exStyle, menu);
}

// The window's first messages arrive inside CreateWindowExW, before its handle is returned. The
// object is therefore announced in windowBeingCreated for the length of the call, and both the
// announcement and any binding are taken back on failure.
bool TWin::CreateW(const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle, HMENU menu)
{
    TApp* app = CurrentApp;
    if (IsBound())
        return false;
    if (!className || !*className)
        className = app->className;
    app->windowBeingCreated = this;
    // Unsigned differences: two CW_USEDEFAULT values give a size of 0.
    int width = static_cast<int>(static_cast<unsigned>(winRect.right) - static_cast<unsigned>(winRect.left));
    // With top 50 and bottom 290 the height is 240. Mixing CW_USEDEFAULT with an ordinary number
    // would overflow a signed subtraction; the unsigned one just wraps.
    int height = static_cast<int>(static_cast<unsigned>(winRect.bottom) - static_cast<unsigned>(winRect.top));
    handle = CreateWindowExW(exStyle, className, title, style, winRect.left, winRect.top, width, height,
                             parentObj ? parentObj->handle : nullptr, menu, app->instance, nullptr);
    // Still waiting for a first message (another class's window, or a
    // failure before any message): nothing may bind this object later.
    if (app->windowBeingCreated == this)
        app->windowBeingCreated = nullptr;
    if (handle)
        return true;
    // Read before the clean-up and the debug output, whose own system calls could overwrite the
    // error.
    DWORD error = GetLastError();
    // Its first messages may have bound it.
    app->UnbindWindow(this);
    DebugPrint("*** TWin::CreateW Failed(%d) ***\n", static_cast<int>(error));
    return false;
}

// Destroys the window but not the object. WM_NCDESTROY runs inside DestroyWindow and clears the
// handle, so the object can create a new window afterwards.
BOOL TWin::DestroyHandle()
{
    DestroyTooltip();
    return handle ? DestroyWindow(handle) : FALSE;
}

// --- Handler defaults ----------------------------------------------------------------

BOOL TWin::OnCommand(WORD, WORD, HWND) { return FALSE; }
BOOL TWin::OnSysCommand(WPARAM, LPARAM) { return FALSE; }
// Both answers let creation go on: TRUE makes the message result 0 and FALSE asks DefWindowProc.
// The -1 that would refuse a window cannot be given from here.
BOOL TWin::OnCreate(CREATESTRUCTW*) { return FALSE; }
// FALSE lets DefWindowProc destroy the window; an override returns TRUE to keep it open.
BOOL TWin::OnClose() { return FALSE; }
BOOL TWin::OnDestroy() { return FALSE; }
BOOL TWin::OnNcDestroy() { return FALSE; }
// Passed back without the default step, so FALSE really does object to the end of the session.
LRESULT TWin::OnQueryEndSession(WPARAM, LPARAM) { return TRUE; }
// TRUE here and in OnPowerBroadcast means handled: Dispatch answers 0 and DefaultProc is not
// called.
BOOL TWin::OnEndSession(WPARAM, LPARAM) { return TRUE; }
BOOL TWin::OnPowerBroadcast(WPARAM, LPARAM) { return TRUE; }
LRESULT TWin::OnQueryOpen() { return TRUE; }
// An override that returns TRUE must validate the update region, usually with BeginPaint and
// EndPaint, or WM_PAINT keeps coming. With FALSE the default does it.
BOOL TWin::OnPaint() { return FALSE; }
BOOL TWin::OnNcPaint(HRGN) { return FALSE; }
BOOL TWin::OnSize(UINT, WORD, WORD) { return FALSE; }
// The words are unsigned: an x of -8 arrives as 65528, so cast to short before use.
BOOL TWin::OnMove(WORD, WORD) { return FALSE; }
BOOL TWin::OnShowWindow(WPARAM, LPARAM) { return FALSE; }
BOOL TWin::OnGetMinMaxInfo(MINMAXINFO*) { return FALSE; }
BOOL TWin::OnTimer(WPARAM, TIMERPROC) { return FALSE; }
LRESULT TWin::OnSetCursor(HWND, WORD, WORD) { return FALSE; }
BOOL TWin::OnMouseMove(UINT, LPARAM) { return FALSE; }
// An override stores the hit code in the result and returns TRUE. TRUE without storing anything
// answers 0, which is HTNOWHERE.
BOOL TWin::OnNcHitTest(LPARAM, LRESULT*) { return FALSE; }
LRESULT TWin::OnMeasureItem(UINT, MEASUREITEMSTRUCT*) { return FALSE; }
LRESULT TWin::OnDrawItem(UINT, DRAWITEMSTRUCT*) { return FALSE; }
BOOL TWin::OnMenuSelect(WORD, WORD, HMENU) { return FALSE; }
BOOL TWin::OnDropFiles(HDROP) { return FALSE; }
LRESULT TWin::OnNotify(UINT, NMHDR*) { return FALSE; }
LRESULT TWin::OnContextMenu(HWND, LPARAM) { return FALSE; }
LRESULT TWin::OnHotKey(int) { return FALSE; }
BOOL TWin::OnActivateApp(WPARAM, LPARAM) { return FALSE; }
BOOL TWin::OnActivate(WORD, WORD, HWND) { return FALSE; }
BOOL TWin::OnChar(WPARAM, LPARAM) { return FALSE; }
// DefWindowProc produces WM_SIZE and WM_MOVE from this message, so an override that returns TRUE
// also silences OnSize and OnMove.
BOOL TWin::OnWindowPosChanged(WINDOWPOS*) { return FALSE; }
BOOL TWin::OnWindowPosChanging(WINDOWPOS*) { return FALSE; }
BOOL TWin::OnMouseWheel(WORD, short, short, short) { return FALSE; }
// Serves client and non-client buttons: the position is in screen coordinates for the WM_NC
// messages and in client coordinates for the others. TRUE for WM_NCLBUTTONDOWN stops the default
// moving and sizing by the frame.
BOOL TWin::OnMouseButton(UINT, WPARAM, LPARAM) { return FALSE; }
// WM_SYSKEYDOWN and WM_SYSKEYUP do not come here; Dispatch gives them to OnOtherMessage.
BOOL TWin::OnKey(UINT, WPARAM, LPARAM) { return FALSE; }
BOOL TWin::OnMenuLoop(UINT, WPARAM) { return FALSE; }
BOOL TWin::OnInitMenu(UINT, HMENU, WORD, WORD) { return FALSE; }
// To colour a control, an override stores the brush in the result and returns TRUE.
BOOL TWin::OnCtlColor(UINT, HDC, HWND, LRESULT*) { return FALSE; }
BOOL TWin::OnFocus(UINT, HWND) { return FALSE; }

BOOL TWin::PreScroll(UINT message, int request, int position, HWND scrollBar)
{
    // The message carries 16 bits of the thumb position; the scroll bar has all 32.
    if (wantsTrackPos && (request == SB_THUMBTRACK || request == SB_THUMBPOSITION)) {
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_TRACKPOS;
        // A thumb at 70000 arrives in the message as 4464 (70000 - 65536), and this call restores
        // 70000. If it fails, the 16-bit value is kept.
        if (GetScrollInfo(handle, message == WM_HSCROLL ? SB_HORZ : SB_VERT, &info))
            position = info.nTrackPos;
    }
    return OnScroll(message, request, position, scrollBar);
}

// An override that needs 32-bit positions must not call this version, since that switches the
// lookup off for later messages.
BOOL TWin::OnScroll(UINT, int, int, HWND)
{
    // A window that does not scroll pays for the track-position lookup once.
    wantsTrackPos = FALSE;
    return FALSE;
}

BOOL TWin::OnPrint(UINT, WPARAM, LPARAM) { return FALSE; }
LRESULT TWin::OnAppMessage(UINT, WPARAM, LPARAM) { return FALSE; }
LRESULT TWin::OnUserMessage(UINT, WPARAM, LPARAM) { return FALSE; }
LRESULT TWin::OnOtherMessage(UINT, WPARAM, LPARAM) { return FALSE; }

// --- Dispatch ----------------------------------------------------------------------------

TWin* TWin::GetParentObjAlt() { return parentObj; }

// TRUE means the message was used up and must not be dispatched again. Derived classes add dialog
// navigation here.
BOOL TWin::PreTranslate(MSG* msg) { return TranslateAccel(msg); }

// Unhandled messages end here. It is virtual so that a subclassed window can pass them to its
// replaced procedure instead.
LRESULT TWin::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!handle)
        return 0;
    return isWide ? DefWindowProcW(handle, message, wParam, lParam)
                  : DefWindowProcA(handle, message, wParam, lParam);
}

BOOL TWin::TranslateAccel(MSG* msg)
{
    if (!handle || !accelTable)
        return FALSE;
    // A match sends WM_COMMAND or WM_SYSCOMMAND at once, so the handler has run before this
    // returns. OnCommand then sees notifyCode 1.
    return isWide ? TranslateAcceleratorW(handle, accelTable, msg)
                  : TranslateAcceleratorA(handle, accelTable, msg);
}

// The table is only borrowed: neither the old one nor this one is destroyed here or in the
// destructor, so it must stay valid while set.
void TWin::SetAccelTable(HACCEL table) { accelTable = table; }

// The order matters: the rectangle, OnNcDestroy and the default procedure all need the handle, so
// it is cleared after them. OnNcDestroy must not delete the object, whose members are still used
// afterwards.
void TWin::FinishNcDestroy(bool callDefault)
{
    // Keep the last normal rectangle, so that a new window of this object
    // opens where this one was.
    if (!IsIconic(handle))
        ReadWindowRect();
    if (!OnNcDestroy() && callDefault)
        DefaultProc(WM_NCDESTROY, 0, 0);
    CurrentApp->UnbindWindow(this);
    handle = nullptr;
    // An owned tooltip went with its window; one that outlived it (a child
    // window's tooltip is owned by the top-level window) goes now.  Either
    // way the handle must not outlive the window.
    if (tooltipHandle && IsWindow(tooltipHandle))
        DestroyWindow(tooltipHandle);
    tooltipHandle = nullptr;
}

LRESULT TWin::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        ReadWindowRect(&initialRect);
        return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam)) ? 0 : DefaultProc(message, wParam, lParam);
    case WM_NCDESTROY:
        FinishNcDestroy(true);
        return 0;
    default:
        break;
    }
    DecodedMessage d = DecodeMessage(*this, message, wParam, lParam);
    switch (d.reply) {
    case MessageReply::Handled:
    case MessageReply::WithResult:
        if (d.value)
            return d.result;
        break;
    case MessageReply::Value:
        if (d.value)
            return d.value;
        break;
    case MessageReply::Answer:
        return d.value;
    case MessageReply::Done:
        return 0;
    case MessageReply::Passed:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
