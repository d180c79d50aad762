// TWin's window operations: wrappers of the per-window and dialog-item calls,
// the UTF-8 text operations, the waits that keep dispatching messages, and
// foreground, placement and tooltip helpers.
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "files.h"
#include "log.h"
#include "modalscope.h"
#include "tapp.h"
#include "text.h"
#include "twin.h"

namespace {
// An empty UTF-16 scratch buffer of units (> 0), freed on every way out; the
// same form as the support library's work buffers.
std::unique_ptr<wchar_t[]> NewScratch(int units)
{
    // The array starts uninitialized and only its first unit is set, which is enough for a failed
    // read to leave an empty string.
    std::unique_ptr<wchar_t[]> text(new wchar_t[units]);
    text[0] = L'\0';
    return text;
}

// Offers a queued message to the window objects, then dispatches it.
void HandleQueuedMessage(MSG* msg, bool wide)
{
    if (CurrentApp && CurrentApp->FilterMessage(msg))
        return;
    TranslateMessage(msg);
    if (wide)
        DispatchMessageW(msg);
    else
        DispatchMessageA(msg);
}

// Every box's text goes to the log.  When boxes are suppressed (a run that
// nobody watches) the box is not shown: its answer is the button of a plain
// notice, else the refusal of a question.  0 when it is to be shown.
int LogBox(const wchar_t* text, UINT type)
{
    Log("message: %s", WideToUtf8Temp(text));
    if (MessageBoxes())
        return 0;
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
}
} // namespace

UINT TWin::GetItemTextAnsi(int id, char* buffer, int size) { return GetDlgItemTextA(handle, id, buffer, size); }

UINT TWin::GetItemTextWide(int id, wchar_t* buffer, int size) { return GetDlgItemTextW(handle, id, buffer, size); }

// Reads the text as UTF-16 and converts it. Reading at most size - 1 units is enough, because a
// UTF-16 unit never takes less than one UTF-8 byte: with size 8, 7 units are read, and 7 bytes
// plus the terminator are the most that fit. The result of the read is ignored, so a failed one
// converts as empty text.
int TWin::GetItemTextUtf8(int id, char* buffer, int size)
{
    if (size <= 0)
        return 0; // nothing can be stored; the buffer is not touched
    std::unique_ptr<wchar_t[]> scratch = NewScratch(size + 1);
    buffer[0] = '\0';
    GetItemTextWide(id, scratch.get(), size);
    return WideToUtf8Buf(scratch.get(), buffer, size);
}

BOOL TWin::SetItemTextAnsi(int id, const char* text) { return SetDlgItemTextA(handle, id, text); }

BOOL TWin::SetItemTextWide(int id, const wchar_t* text) { return SetDlgItemTextW(handle, id, text); }

BOOL TWin::SetItemTextUtf8(int id, const char* text)
{
    WideArg wide(text);
    return SetDlgItemTextW(handle, id, wide.Text());
}

// Zero is both a valid number and the failure result; only translated tells them apart.
UINT TWin::GetItemInt(int id, BOOL* translated, BOOL isSigned)
{
    return GetDlgItemInt(handle, id, translated, isSigned);
}

BOOL TWin::SetItemInt(int id, UINT value, BOOL isSigned) { return SetDlgItemInt(handle, id, value, isSigned); }

HWND TWin::GetItem(int id) { return GetDlgItem(handle, id); }

BOOL TWin::CheckItem(int id, UINT state) { return CheckDlgButton(handle, id, state); }

UINT TWin::IsItemChecked(int id) { return IsDlgButtonChecked(handle, id); }

BOOL TWin::IsVisible() { return IsWindowVisible(handle); }

BOOL TWin::EnableInput(BOOL enable) { return EnableWindow(handle, enable); }

int TWin::MessageBoxAnsi(const char* text, const char* caption, UINT type)
{
    // One form of box, so that one place logs it.
    WideTextHolder wideText(AnsiToWide(text));
    WideTextHolder wideCaption(AnsiToWide(caption));
    return MessageBoxWide(wideText.text, wideCaption.text, type);
}

int TWin::MessageBoxWide(const wchar_t* text, const wchar_t* caption, UINT type)
{
    if (int answer = LogBox(text, type))
        return answer;
    ModalScope scope(&modalDepth);
    return MessageBoxW(handle, text, caption, type);
}

int TWin::MessageBoxUtf8(const char* text, const char* caption, UINT type)
{
    // MessageBoxWide takes the modal scope, so none is taken here. Both converted strings are
    // named locals and outlive the box.
    WideArg wideText(text);
    WideArg wideCaption(caption);
    return MessageBoxWide(wideText.Text(), wideCaption.Text(), type);
}

BOOL TWin::BringToTop() { return handle ? BringWindowToTop(handle) : FALSE; }

BOOL TWin::SetForeground() { return handle ? SetForegroundWindow(handle) : FALSE; }

BOOL TWin::ForceForeground()
{
    if (!handle)
        return FALSE;
    if (IsVistaOrLater())
        SwitchToWindow(handle);
    // The system lets a thread take the foreground only from the foreground
    // thread, so borrow its input state and lift the lock timeout briefly.
    DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    DWORD ownThread = GetWindowThreadProcessId(handle, nullptr);
    // The attach is skipped when both threads are the same, since a thread cannot attach to
    // itself. attached also records success, so the detach below undoes only what was really done.
    bool attached = foregroundThread != ownThread && AttachThreadInput(ownThread, foregroundThread, TRUE);
    DWORD savedTimeout = 0;
    SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &savedTimeout, 0);
    // For this setting the pointer argument carries the number itself, so nullptr means a timeout
    // of 0, and the restore below casts the saved number to a pointer. The final 0 keeps the
    // change out of the user profile.
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    BOOL result = SetForegroundWindow(handle);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                          reinterpret_cast<void*>(static_cast<UINT_PTR>(savedTimeout)), 0);
    if (attached)
        AttachThreadInput(ownThread, foregroundThread, FALSE);
    return result;
}

BOOL TWin::ShowState(int showCommand) { return handle ? ShowWindow(handle, showCommand) : FALSE; }

BOOL TWin::PostMessageAnsi(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The null test matters: posting to a null window would succeed as a message to the calling
    // thread, which no window procedure receives.
    return handle ? PostMessageA(handle, message, wParam, lParam) : FALSE;
}

BOOL TWin::PostMessageWide(UINT message, WPARAM wParam, LPARAM lParam)
{
    return handle ? PostMessageW(handle, message, wParam, lParam) : FALSE;
}

LRESULT TWin::SendMessageAnsi(UINT message, WPARAM wParam, LPARAM lParam)
{
    return handle ? SendMessageA(handle, message, wParam, lParam) : 0;
}

LRESULT TWin::SendMessageWide(UINT message, WPARAM wParam, LPARAM lParam)
{
    return handle ? SendMessageW(handle, message, wParam, lParam) : 0;
}

LRESULT TWin::SendItemMessageAnsi(int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendDlgItemMessageA(handle, id, message, wParam, lParam);
}

LRESULT TWin::SendItemMessageWide(int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendDlgItemMessageW(handle, id, message, wParam, lParam);
}

// With a null rect the result goes to winRect, which CenterOnScreen reads. With a caller's rect
// winRect keeps its old value.
BOOL TWin::ReadWindowRect(RECT* rect) { return GetWindowRect(handle, rect ? rect : &winRect); }

BOOL TWin::ReadClientRect(RECT* rect) { return GetClientRect(handle, rect); }

BOOL TWin::SetPosition(HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    return handle ? SetWindowPos(handle, insertAfter, x, y, width, height, flags) : FALSE;
}

HWND TWin::Activate() { return handle ? SetActiveWindow(handle) : nullptr; }

int TWin::GetWindowTextAnsi(char* buffer, int size) { return GetWindowTextA(handle, buffer, size); }

BOOL TWin::SetWindowTextAnsi(const char* text) { return SetWindowTextA(handle, text); }

int TWin::GetWindowTextWide(wchar_t* buffer, int size) { return GetWindowTextW(handle, buffer, size); }

int TWin::GetWindowTextUtf8(char* buffer, int size)
{
    if (size <= 0)
        return 0; // nothing can be stored; the buffer is not touched
    std::unique_ptr<wchar_t[]> scratch = NewScratch(size + 1);
    buffer[0] = '\0';
    if (GetWindowTextW(handle, scratch.get(), size) < 0)
        return -1;
    return WideToUtf8Buf(scratch.get(), buffer, size);
}

BOOL TWin::SetWindowTextWide(const wchar_t* text) { return SetWindowTextW(handle, text); }

BOOL TWin::SetWindowTextUtf8(const char* text)
{
    WideArg wide(text);
    return SetWindowTextW(handle, wide.Text());
}

int TWin::GetWindowTextLengthWide() { return GetWindowTextLengthW(handle); }

// The size cannot be derived from the unit count, since one UTF-16 unit may need up to three
// bytes: "é" is one unit but two bytes. The text is therefore read and measured by a conversion
// without a buffer. The reported length leaves out the terminator, hence length + 1. An empty or
// unreadable text gives 0.
int TWin::GetWindowTextSizeUtf8()
{
    int length = GetWindowTextLengthW(handle);
    if (length <= 0)
        return 0;
    std::unique_ptr<wchar_t[]> scratch = NewScratch(length + 1);
    if (GetWindowTextW(handle, scratch.get(), length + 1) <= 0)
        return 0;
    return WideToUtf8Buf(scratch.get(), nullptr, 0);
}

// A null window would make the system repaint every window, so it is stopped here.
BOOL TWin::Invalidate(const RECT* rect, BOOL erase) { return handle ? InvalidateRect(handle, rect, erase) : FALSE; }

// SetFocus with null would take the keyboard focus away from the current window instead of doing
// nothing.
HWND TWin::TakeFocus() { return handle ? SetFocus(handle) : nullptr; }

LONG TWin::SetLong(int index, LONG value)
{
    if (!handle)
        return 0;
    // The variant follows isWide because, for a window procedure, it also tells the system which
    // character set the procedure expects. A result of 0 may also be a valid previous value.
    return isWide ? SetWindowLongW(handle, index, value) : SetWindowLongA(handle, index, value);
}

LONG TWin::GetLong(int index)
{
    if (!handle)
        return 0;
    return isWide ? GetWindowLongW(handle, index) : GetWindowLongA(handle, index);
}

UINT_PTR TWin::StartTimer(UINT_PTR timerId, UINT milliseconds, TIMERPROC callback)
{
    // Without a window the system would ignore timerId and pick its own, and StopTimer could not
    // end that timer.
    return handle ? SetTimer(handle, timerId, milliseconds, callback) : 0;
}

BOOL TWin::StopTimer(UINT_PTR timerId) { return handle ? KillTimer(handle, timerId) : FALSE; }

TWin* TWin::GetParentObj() { return parentObj; }

void TWin::SetParentObj(TWin* parent) { parentObj = parent; }

BOOL TWin::MoveAndResize(int x, int y, int width, int height, BOOL repaint)
{
    return handle ? MoveWindow(handle, x, y, width, height, repaint) : FALSE;
}

BOOL TWin::MoveWithinScreen(int x, int y)
{
    if (!handle)
        return FALSE;
    RECT rect = {};
    ReadWindowRect(&rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    // The virtual screen spans all monitors and may start below zero. With left -1920 and width
    // 3840, right is 1920: an 800 wide window asked for x 1500 moves to 1120, and one asked for
    // -2000 moves to -1920.
    int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    int bottom = top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // The far edges first, so that a window larger than the screen keeps its
    // left (top) edge visible.
    if (x + width > right)
        x = right - width;
    if (x < left)
        x = left;
    if (y + height > bottom)
        y = bottom - height;
    if (y < top)
        y = top;
    // The flags make the zero size and null order ignored. Nothing is repainted by this move; that
    // is left to the caller.
    return SetPosition(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

// Dispatches the whole thread's messages until the time is up, so handlers can run and call back
// into this object meanwhile. TRUE means the time passed, a quit arrived or no wait was needed;
// FALSE means the timer could not start, as with a null handle, or the window went away.
BOOL TWin::PumpMessagesFor(DWORD milliseconds)
{
    if (milliseconds == 0 || waitBusy)
        return TRUE; // waits do not nest
    if (!StartTimer(WAIT_TIMER_ID, milliseconds, nullptr))
        return FALSE;
    // The timer dies with this window, so the wait must also end when the
    // window goes (or the object already holds another one).
    HWND waited = handle;
    // Set only once the timer runs, and cleared on each way out; a flag left set would turn later
    // waits into immediate returns.
    waitBusy = TRUE;
    for (;;) {
        MSG msg;
        BOOL got = isWide ? GetMessageW(&msg, nullptr, 0, 0) : GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The quit belongs to the application's loop: hand it on.
            PostQuitMessage(static_cast<int>(msg.wParam));
            waitBusy = FALSE;
            return TRUE;
        }
        if (got == -1) { // not for a valid window; cannot happen with a null filter
            waitBusy = FALSE;
            return FALSE;
        }
        // Both window and id are compared, as another window may use the same timer id. The timer
        // would repeat, so it is stopped, and its message is not dispatched.
        if (msg.message == WM_TIMER && msg.hwnd == handle && msg.wParam == WAIT_TIMER_ID) {
            StopTimer(WAIT_TIMER_ID);
            waitBusy = FALSE;
            return TRUE;
        }
        HandleQueuedMessage(&msg, isWide);
        // The handler just run may have destroyed the window, so this is tested after each
        // dispatch, before blocking again.
        if (handle != waited || !IsWindow(waited)) {
            waitBusy = FALSE;
            return FALSE;
        }
    }
}

// Handles at most one message and never waits; callers repeat it while it returns TRUE.
BOOL TWin::ProcessPendingMessages()
{
    MSG msg;
    BOOL got = isWide ? PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) : PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    if (!got)
        return FALSE;
    if (msg.message == WM_QUIT) {
        // The quit belongs to the application's loop: hand it on, and report
        // no message so that a caller's drain loop ends.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return FALSE;
    }
    HandleQueuedMessage(&msg, isWide);
    return TRUE;
}

// Centers by the size stored in winRect, which must have been filled by ReadWindowRect(nullptr) or
// elsewhere beforehand. The primary screen's area serves unless the cursor's monitor is asked for
// and can be read.
BOOL TWin::CenterOnScreen(BOOL onCursorMonitor)
{
    RECT area = {0, 0, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
    if (onCursorMonitor) {
        POINT cursor = {};
        GetCursorPos(&cursor);
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info) &&
            info.rcMonitor.right > info.rcMonitor.left && info.rcMonitor.bottom > info.rcMonitor.top)
            area = info.rcMonitor;
    }
    // Adding area.left keeps the result on the chosen monitor: for one from 1920 to 3840 and an
    // 800 wide window, x is 1920 + 1120 / 2 = 2480. A window wider than the area overhangs both
    // sides equally.
    int x = area.left + ((area.right - area.left) - (winRect.right - winRect.left)) / 2;
    int y = area.top + ((area.bottom - area.top) - (winRect.bottom - winRect.top)) / 2;
    return SetPosition(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// An existing tooltip is destroyed first, even when there is no window to make a new one for. The
// result reports only the creation, not whether the settings were applied.
BOOL TWin::CreateTooltip(const wchar_t* text, int maxWidth, int autoPopMs)
{
    if (tooltipHandle)
        DestroyTooltip();
    if (handle) {
        // The window owns the tooltip, so the system destroys the tooltip along with it.
        tooltipHandle = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, handle, nullptr,
                                        CurrentApp ? CurrentApp->instance : nullptr, nullptr);
        SetTooltip(text, maxWidth, autoPopMs);
    }
    return tooltipHandle != nullptr;
}

// A zero width or time leaves that setting as it is, and a null text adds no tool.
BOOL TWin::SetTooltip(const wchar_t* text, int maxWidth, int autoPopMs)
{
    if (!handle || !tooltipHandle)
        return FALSE;
    if (maxWidth)
        SendMessageW(tooltipHandle, TTM_SETMAXTIPWIDTH, 0, maxWidth);
    if (autoPopMs)
        SendMessageW(tooltipHandle, TTM_SETDELAYTIME, TTDT_AUTOPOP, autoPopMs);
    if (text) {
        TOOLINFOW tool = {};
        // The size holds only with 4-byte pointers, so a 64-bit build stops here.
        static_assert(sizeof(tool) == 48, "the tooltip control expects the 48-byte TOOLINFOW");
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = handle;
        tool.uId = 0;
        // The tool covers the client area as it is now; a later resize does not change this
        // rectangle.
        ReadClientRect(&tool.rect);
        tool.lpszText = const_cast<wchar_t*>(text);
        SendMessageW(tooltipHandle, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    return TRUE;
}

BOOL TWin::DestroyTooltip()
{
    if (!tooltipHandle)
        return FALSE;
    // A tooltip that something else destroyed is forgotten, not reported as destroyed here.
    BOOL destroyed = DestroyWindow(tooltipHandle);
    // Cleared even when the destroy call fails, so a stale handle is not used again and a second
    // call returns FALSE.
    tooltipHandle = nullptr;
    return destroyed;
}
