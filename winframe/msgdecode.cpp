#include "msgdecode.h"

#include "twin.h"

DecodedMessage DecodeMessage(TWin& win, UINT message, WPARAM wParam, LPARAM lParam)
{
    DecodedMessage d = {0, 0, MessageReply::Handled};
    WORD lowW = LOWORD(wParam), highW = HIWORD(wParam);
    WORD lowL = LOWORD(lParam), highL = HIWORD(lParam);

    switch (message) {
    // H handlers.
    case WM_DESTROY:
        d.value = win.OnDestroy();
        break;
    case WM_MOVE:
        d.value = win.OnMove(lowL, highL);
        break;
    case WM_SIZE:
        d.value = win.OnSize(static_cast<UINT>(wParam), lowL, highL);
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        d.value = win.OnFocus(message, reinterpret_cast<HWND>(wParam));
        break;
    case WM_PAINT:
        d.value = win.OnPaint();
        break;
    case WM_CLOSE:
        d.value = win.OnClose();
        break;
    case WM_ENDSESSION:
        d.value = win.OnEndSession(wParam, lParam);
        break;
    case WM_SHOWWINDOW:
        d.value = win.OnShowWindow(wParam, lParam);
        break;
    case WM_ACTIVATEAPP:
        d.value = win.OnActivateApp(wParam, lParam);
        break;
    case WM_GETMINMAXINFO:
        d.value = win.OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        break;
    case WM_NCPAINT:
        d.value = win.OnNcPaint(reinterpret_cast<HRGN>(wParam));
        break;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        d.value = win.OnMouseButton(message, wParam, lParam);
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
        d.value = win.OnKey(message, wParam, lParam);
        break;
    case WM_COMMAND:
        d.value = win.OnCommand(highW, lowW, reinterpret_cast<HWND>(lParam));
        break;
    case WM_SYSCOMMAND:
        d.value = win.OnSysCommand(wParam, lParam);
        break;
    case WM_TIMER:
        d.value = win.OnTimer(wParam, reinterpret_cast<TIMERPROC>(lParam));
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        d.value = win.PreScroll(message, lowW, highW, reinterpret_cast<HWND>(lParam));
        break;
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
        d.value = win.OnInitMenu(message, reinterpret_cast<HMENU>(wParam), lowL, highL);
        break;
    case WM_MENUSELECT:
        d.value = win.OnMenuSelect(lowW, highW, reinterpret_cast<HMENU>(lParam));
        break;
    case WM_MOUSEMOVE:
        d.value = win.OnMouseMove(static_cast<UINT>(wParam), lParam);
        break;
    case WM_MOUSEWHEEL:
        d.value = win.OnMouseWheel(lowW, static_cast<short>(highW), static_cast<short>(lowL),
                                   static_cast<short>(highL));
        break;
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
        d.value = win.OnMenuLoop(message, wParam);
        break;
    case WM_POWERBROADCAST:
        d.value = win.OnPowerBroadcast(wParam, lParam);
        break;
    case WM_DROPFILES:
        d.value = win.OnDropFiles(reinterpret_cast<HDROP>(wParam));
        break;

    // H handlers whose message has a result of its own.
    case WM_NCHITTEST:
        d.reply = MessageReply::WithResult;
        d.value = win.OnNcHitTest(lParam, &d.result);
        break;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        d.reply = MessageReply::WithResult;
        d.value = win.OnCtlColor(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), &d.result);
        break;
    case WM_WINDOWPOSCHANGING:
        d.reply = MessageReply::WithResult;
        d.value = win.OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam));
        break;
    case WM_WINDOWPOSCHANGED:
        d.reply = MessageReply::WithResult;
        d.value = win.OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
        break;
    case WM_CHAR:
        d.reply = MessageReply::WithResult;
        d.value = win.OnChar(wParam, lParam);
        break;

    // The answers themselves.
    case WM_QUERYENDSESSION:
        d.reply = MessageReply::Answer;
        d.value = win.OnQueryEndSession(wParam, lParam);
        break;
    case WM_QUERYOPEN:
        d.reply = MessageReply::Answer;
        d.value = win.OnQueryOpen();
        break;

    case WM_ACTIVATE:
        d.reply = MessageReply::Passed;
        win.OnActivate(lowW, highW, reinterpret_cast<HWND>(lParam));
        break;
    case WM_PRINT:
    case WM_PRINTCLIENT:
        d.reply = MessageReply::Done;
        win.OnPrint(message, wParam, lParam);
        break;

    // V handlers.
    case WM_SETCURSOR:
        d.reply = MessageReply::Value;
        d.value = win.OnSetCursor(reinterpret_cast<HWND>(wParam), lowL, highL);
        break;
    case WM_DRAWITEM:
        d.reply = MessageReply::Value;
        d.value = win.OnDrawItem(static_cast<UINT>(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        break;
    case WM_MEASUREITEM:
        d.reply = MessageReply::Value;
        d.value = win.OnMeasureItem(static_cast<UINT>(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        break;
    case WM_NOTIFY:
        d.reply = MessageReply::Value;
        d.value = win.OnNotify(static_cast<UINT>(wParam), reinterpret_cast<NMHDR*>(lParam));
        break;
    case WM_CONTEXTMENU:
        d.reply = MessageReply::Value;
        d.value = win.OnContextMenu(reinterpret_cast<HWND>(wParam), lParam);
        break;
    case WM_HOTKEY:
        d.reply = MessageReply::Value;
        d.value = win.OnHotKey(static_cast<int>(wParam));
        break;
    default:
        d.reply = MessageReply::Value;
        if (message >= 0x8000 && message <= 0xBFFF)
            d.value = win.OnAppMessage(message, wParam, lParam);
        else if ((message >= WM_USER && message <= 0x7FFF) || (message >= 0xC000 && message <= 0xFFFF))
            d.value = win.OnUserMessage(message, wParam, lParam);
        else
            d.value = win.OnOtherMessage(message, wParam, lParam);
        break;
    }
    return d;
}
