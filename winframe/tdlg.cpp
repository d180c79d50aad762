/*
 * Runs dialogs made from resource templates, modal or modeless, and moves or stretches chosen
 * items when the dialog's size changes. Both ways of opening put the object in
 * CurrentApp->windowBeingCreated; SharedWindowProc binds it to the handle of the first message and
 * passes it to Dispatch. Dispatch calls the matching handler and turns the outcome into what the
 * dialog manager expects of a dialog procedure. AnchorItem records where an item stands, and
 * RelayoutItems places it anew from that record and the growth since initialRect, which must
 * therefore be set first, as WM_INITDIALOG does.
 */
#include "tdlg.h"

#include <cstdint>
#include <cstdlib>

#include "modalscope.h"
#include "tapp.h"

namespace {
constexpr int kAnchorStep = 50;

// One modal run of a dialog: the dialog is modal and its parent counts it
// until the run ends, and a template that sent no message leaves nothing
// behind that could bind the object later.
class TModalRun {
public:
    // The parent's counter is reached by pointer until the run ends, so the parent object must
    // outlive the run. Without a parent nothing is counted.
    explicit TModalRun(TDlg& dlg)
        : dlg_(dlg), parentDepth_(dlg.parentObj ? &dlg.parentObj->modalDepth : nullptr)
    {
        // Set before the window exists, because a handler may call EndDlg as early as
        // WM_INITDIALOG, and EndDlg chooses its way of closing by this flag.
        dlg_.isModal = TRUE;
        CurrentApp->windowBeingCreated = &dlg_;
    }
    ~TModalRun()
    {
        dlg_.isModal = FALSE;
        // Cleared only if it is still this dialog; by now the mark may belong to another window
        // that is being created.
        if (CurrentApp->windowBeingCreated == &dlg_)
            CurrentApp->windowBeingCreated = nullptr;
    }
    TModalRun(const TModalRun&) = delete;
    TModalRun& operator=(const TModalRun&) = delete;

private:
    TDlg& dlg_;
    ModalScope parentDepth_;
};

// The dialog manager gets the same procedure as the framework's windows, so dialogs are found in
// the same table. What Dispatch returns is thus a dialog procedure's result: zero asks for the
// default handling.
DLGPROC SharedDialogProc() { return reinterpret_cast<DLGPROC>(reinterpret_cast<void*>(SharedWindowProc)); }
} // namespace

// The template is loaded only when the dialog is opened, so a templateId that points to a name
// must stay valid until then.
TDlg::TDlg(LPCWSTR templateId, TWin* parent)
    : TWin(parent), templateId(templateId), isModal(FALSE), anchorCount(0), anchors(nullptr)
{
}

TDlg::~TDlg()
{
    // Inside a destructor the call goes to TDlg's own EndDlg, not to an override in a derived
    // class.
    if (handle)
        EndDlg(IDCANCEL);
    free(anchors);
    anchors = nullptr;
    anchorCount = 0;
}

BOOL TDlg::DestroyHandle() { return EndDlg(IDCANCEL); }

BOOL TDlg::OnCommand(WORD, WORD id, HWND)
{
    // IDOK to IDNO are 1 to 7, the standard answer buttons. A button with id 8 ends nothing and is
    // left to a derived class.
    if (id >= IDOK && id <= IDNO) {
        EndDlg(id);
        return TRUE;
    }
    return FALSE;
}

// TRUE lets the dialog manager give the focus to its default control; an override that sets the
// focus itself returns FALSE.
BOOL TDlg::OnCreate(CREATESTRUCTW*) { return TRUE; }

// Dispatch ignores this value. The dialog manager's default follows and normally turns the close
// into an IDCANCEL command, which reaches OnCommand.
BOOL TDlg::OnClose() { return TRUE; }

// FALSE does not refuse to open the icon: from a dialog procedure it means unhandled, and the
// default then allows it.
LRESULT TDlg::OnQueryOpen() { return FALSE; }

BOOL TDlg::PreTranslate(MSG* msg)
{
    if (TranslateAccel(msg))
        return TRUE;
    if (isModal)
        return FALSE; // the modal loop runs the dialog manager's keys itself
    return isWide ? IsDialogMessageW(handle, msg) : IsDialogMessageA(handle, msg);
}

BOOL TDlg::CreateModeless(HINSTANCE instance)
{
    if (IsBound())
        return FALSE;
    TApp* app = CurrentApp;
    app->windowBeingCreated = this;
    // The first message has already stored the handle through BindWindow by the time this returns;
    // on failure the assignment sets it back to null.
    handle = CreateDialogParamW(instance ? instance : app->instance, templateId,
                                parentObj ? parentObj->handle : nullptr, SharedDialogProc(), 0);
    if (handle)
        return TRUE;
    app->UnbindWindow(this);
    if (app->windowBeingCreated == this)
        app->windowBeingCreated = nullptr;
    return FALSE;
}

// Returns the value given to EndDlg, or -1 if the object already holds a window.
INT_PTR TDlg::RunModal()
{
    if (IsBound())
        return -1;
    TModalRun run(*this);
    return DialogBoxParamW(CurrentApp->instance, templateId, parentObj ? parentObj->handle : nullptr,
                           SharedDialogProc(), 0);
}

BOOL TDlg::EndDlg(int result)
{
    DestroyTooltip();
    if (!handle)
        return FALSE;
    // EndDialog only flags the modal loop to stop, so the window and its handle outlive this call.
    // DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, and result is dropped.
    return isModal ? EndDialog(handle, result) : DestroyWindow(handle);
}

LRESULT TDlg::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0; // what a handler may write through its result argument
    // The dialog manager reads a message's own result from DWLP_MSGRESULT.
    auto answer = [&](LRESULT r) {
        // The value is both stored and returned, so a zero answer also lets the default handling
        // run.
        SetLong(DWLP_MSGRESULT, static_cast<LONG>(r));
        return r;
    };
    WORD lowW = LOWORD(wParam), highW = HIWORD(wParam);
    WORD lowL = LOWORD(lParam), highL = HIWORD(lParam);

    switch (message) {
    case WM_INITDIALOG:
        // The template's own rectangle, at the object's first creation only,
        // and before any move: a rectangle given before the first creation
        // must not become the size that anchored items are measured from.
        if (initialRect.left == CW_USEDEFAULT)
            ReadWindowRect(&initialRect);
        // A dialog that has held a window (or was given a rectangle) opens
        // there; child dialogs stay where their parent puts them.
        if (winRect.left != CW_USEDEFAULT && !(GetLong(GWL_STYLE) & WS_CHILD))
            MoveAndResize(winRect.left, winRect.top, winRect.right - winRect.left, winRect.bottom - winRect.top,
                          FALSE);
        // Both opening calls pass 0 as their parameter, so OnCreate gets a null pointer here; an
        // override must not read through it.
        return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam));
    case WM_COMMAND:
        OnCommand(highW, lowW, reinterpret_cast<HWND>(lParam));
        return FALSE;
    case WM_NCDESTROY:
        FinishNcDestroy(false);
        return FALSE;
    case WM_HSCROLL:
    case WM_VSCROLL:
        PreScroll(message, lowW, highW, reinterpret_cast<HWND>(lParam));
        return FALSE;
    case WM_MOUSEMOVE:
        return OnMouseMove(static_cast<UINT>(wParam), lParam);
    case WM_QUERYENDSESSION:
        answer(OnQueryEndSession(wParam, lParam));
        return FALSE;
    case WM_QUERYOPEN:
        return answer(OnQueryOpen());
    case WM_SETCURSOR:
        return answer(OnSetCursor(reinterpret_cast<HWND>(wParam), lowL, highL));
    case WM_DRAWITEM:
        return answer(OnDrawItem(static_cast<UINT>(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam)));
    case WM_MEASUREITEM:
        return answer(OnMeasureItem(static_cast<UINT>(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)));
    case WM_NOTIFY:
        return answer(OnNotify(static_cast<UINT>(wParam), reinterpret_cast<NMHDR*>(lParam)));
    case WM_CONTEXTMENU:
        return answer(OnContextMenu(reinterpret_cast<HWND>(wParam), lParam));
    case WM_HOTKEY:
        return answer(OnHotKey(static_cast<int>(wParam)));
    // The handler's BOOL is ignored; only what it writes to result counts. HTCAPTION, for
    // instance, is stored and returned as 2, while an untouched 0 leaves the hit test to the
    // default.
    case WM_NCHITTEST:
        OnNcHitTest(lParam, &result);
        return answer(result);
    // For these messages the dialog manager takes the brush from the return value itself, not from
    // DWLP_MSGRESULT.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        OnCtlColor(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), &result);
        return answer(result);
    case WM_WINDOWPOSCHANGING:
        OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam));
        return answer(0);
    // The zero return matters: the default handling of this message is what sends WM_SIZE and
    // WM_MOVE.
    case WM_WINDOWPOSCHANGED:
        OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
        return answer(0);
    case WM_CHAR:
        OnChar(wParam, lParam);
        return answer(0);

    // The rest: the handler runs, and the dialog manager's default follows.
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    case WM_MOVE:
        OnMove(lowL, highL);
        return FALSE;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), lowL, highL);
        return FALSE;
    case WM_ACTIVATE:
        OnActivate(lowW, highW, reinterpret_cast<HWND>(lParam));
        return FALSE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        OnFocus(message, reinterpret_cast<HWND>(wParam));
        return FALSE;
    case WM_PAINT:
        OnPaint();
        return FALSE;
    case WM_CLOSE:
        OnClose();
        return FALSE;
    case WM_ENDSESSION:
        OnEndSession(wParam, lParam);
        return FALSE;
    case WM_SHOWWINDOW:
        OnShowWindow(wParam, lParam);
        return FALSE;
    case WM_ACTIVATEAPP:
        OnActivateApp(wParam, lParam);
        return FALSE;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return FALSE;
    case WM_NCPAINT:
        OnNcPaint(reinterpret_cast<HRGN>(wParam));
        return FALSE;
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
        OnMouseButton(message, wParam, lParam);
        return FALSE;
    case WM_KEYDOWN:
    case WM_KEYUP:
        OnKey(message, wParam, lParam);
        return FALSE;
    case WM_SYSCOMMAND:
        OnSysCommand(wParam, lParam);
        return FALSE;
    case WM_TIMER:
        OnTimer(wParam, reinterpret_cast<TIMERPROC>(lParam));
        return FALSE;
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
        OnInitMenu(message, reinterpret_cast<HMENU>(wParam), lowL, highL);
        return FALSE;
    case WM_MENUSELECT:
        OnMenuSelect(lowW, highW, reinterpret_cast<HMENU>(lParam));
        return FALSE;
    // The casts restore the sign: a high word of 0xFF88 becomes -120, one notch towards the user.
    // Screen positions can be negative too, on a monitor left of or above the primary one.
    case WM_MOUSEWHEEL:
        OnMouseWheel(lowW, static_cast<short>(highW), static_cast<short>(lowL), static_cast<short>(highL));
        return FALSE;
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
        OnMenuLoop(message, wParam);
        return FALSE;
    case WM_POWERBROADCAST:
        OnPowerBroadcast(wParam, lParam);
        return FALSE;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return FALSE;
    case WM_PRINT:
    case WM_PRINTCLIENT:
        OnPrint(message, wParam, lParam);
        return FALSE;
    default:
        break;
    }
    // WM_APP + 1 is 0x8001 and goes to OnAppMessage; WM_USER + 1 is 0x0401 and goes to
    // OnUserMessage, as do registered messages from 0xC000 up.
    if (message >= 0x8000 && message <= 0xBFFF)
        return answer(OnAppMessage(message, wParam, lParam));
    if ((message >= WM_USER && message <= 0x7FFF) || (message >= 0xC000 && message <= 0xFFFF))
        return answer(OnUserMessage(message, wParam, lParam));
    return answer(OnOtherMessage(message, wParam, lParam));
}

int TDlg::AnchorItem(int itemId, UINT flags)
{
    // An item the dialog lacks has no geometry, and a null window in the
    // layout would make every later RelayoutItems fail.
    HWND itemHandle = GetItem(itemId);
    if (!itemHandle)
        return -1;
    // Registering an item again renews its handle, which changes when the dialog is opened again,
    // and its flags.
    for (int i = 0; i < anchorCount; i++) {
        if (anchors[i].itemId == itemId) {
            anchors[i].itemHandle = itemHandle;
            anchors[i].flags = flags;
            return i; // the geometry stays the first registration's
        }
    }
    // The array is full exactly at multiples of the step: the first item allocates 50 entries, the
    // 51st grows them to 100. If realloc fails, the old array stays valid and in use.
    if (anchorCount % kAnchorStep == 0) {
        if (static_cast<size_t>(anchorCount) + kAnchorStep > SIZE_MAX / sizeof(TAnchorItem))
            return -1; // the size would wrap
        void* grown = realloc(anchors, (anchorCount + kAnchorStep) * sizeof(TAnchorItem));
        if (!grown)
            return -1;
        anchors = static_cast<TAnchorItem*>(grown);
    }
    TAnchorItem& item = anchors[anchorCount];
    item.itemHandle = itemHandle;
    // For a child window the placement is in the parent's client coordinates, the same that
    // DeferWindowPos takes. The call fails unless length is set.
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    GetWindowPlacement(item.itemHandle, &placement);
    item.x = placement.rcNormalPosition.left;
    item.y = placement.rcNormalPosition.top;
    item.width = placement.rcNormalPosition.right - placement.rcNormalPosition.left;
    item.height = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
    item.itemId = itemId;
    item.flags = flags;
    return anchorCount++;
}

BOOL TDlg::RelayoutItems()
{
    // An icon's rectangle says nothing about the dialog's size and would give a false growth.
    if (IsIconic(handle))
        return FALSE;
    ReadWindowRect();
    // Growth against the template size, so repeated layouts never drift.
    int dx = (winRect.right - winRect.left) - (initialRect.right - initialRect.left);
    int dy = (winRect.bottom - winRect.top) - (initialRect.bottom - initialRect.top);
    HDWP defer = BeginDeferWindowPos(anchorCount);
    for (int i = 0; i < anchorCount; i++) {
        const TAnchorItem& item = anchors[i];
        // Skipped items are also spared SWP_SHOWWINDOW below, which would make a hidden item
        // visible.
        if (item.flags & ANCHOR_SKIP)
            continue;
        int x = item.x, y = item.y, width = item.width, height = item.height;
        // With a template width of 300 and a width of 340 now, dx is 40: an item without flags
        // moves by 40, a half one by 20, a fixed one stays, and a fixed and stretched one grows by
        // 40. STRETCH has no effect without FIX. The vertical flags work alike.
        if (item.flags & ANCHOR_FIX_X) {
            if (item.flags & ANCHOR_STRETCH_X)
                width += dx;
        } else if (item.flags & ANCHOR_HALF_X) {
            x += dx / 2;
        } else {
            x += dx;
        }
        if (item.flags & ANCHOR_FIX_Y) {
            if (item.flags & ANCHOR_STRETCH_Y)
                height += dy;
        } else if (item.flags & ANCHOR_HALF_Y) {
            y += dy / 2;
        } else {
            y += dy;
        }
        // Each call may return a different handle, so the newest must be kept. After a null the
        // batch is lost and must not be passed to EndDeferWindowPos.
        defer = DeferWindowPos(defer, item.itemHandle, nullptr, x, y, width, height, SWP_SHOWWINDOW | SWP_NOZORDER);
        if (!defer)
            return FALSE;
    }
    EndDeferWindowPos(defer);
    return TRUE;
}
