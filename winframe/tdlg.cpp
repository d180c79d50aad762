#include "tdlg.h"

#include <cstdint>
#include <cstdlib>

#include "modalscope.h"
#include "msgdecode.h"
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
        return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam));
    case WM_NCDESTROY:
        FinishNcDestroy(false);
        return FALSE;
    default:
        break;
    }
    // The dialog manager reads a message's own result from DWLP_MSGRESULT.
    auto answer = [&](LRESULT r) {
        SetLong(DWLP_MSGRESULT, static_cast<LONG>(r));
        return r;
    };
    DecodedMessage d = DecodeMessage(*this, message, wParam, lParam);
    switch (d.reply) {
    case MessageReply::Handled:
        // The handler runs, and the dialog manager's default follows; only
        // WM_MOUSEMOVE's handler decides that itself.
        return message == WM_MOUSEMOVE ? d.value : FALSE;
    case MessageReply::WithResult:
        return answer(d.result);
    case MessageReply::Value:
        return answer(d.value);
    case MessageReply::Answer:
        answer(d.value);
        // The end of the session is answered by the dialog manager's default.
        return message == WM_QUERYENDSESSION ? FALSE : d.value;
    case MessageReply::Passed:
    case MessageReply::Done:
        break;
    }
    return FALSE;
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
