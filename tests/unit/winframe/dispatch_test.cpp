// Which handler each message reaches, with which arguments, and what the
// window procedure (TWin) and the dialog procedure (TDlg) answer.
#include <gtest/gtest.h>

#include <cstdio>

#include "wftest.h"
#include "wftest_ids.h"

namespace {

// Parameters whose halves are all different, so that a swapped or unsplit
// argument shows.
constexpr WPARAM kW = 0xABCD1234;
// The literal does not fit a signed 32-bit LPARAM, so it is cast; in a 32-bit build kL is
// negative, which also tells sign extension from zero extension.
constexpr LPARAM kL = static_cast<LPARAM>(0xFEDC5678);
// The low and high words of kW and kL, as LOWORD and HIWORD give them. Three of the four have or
// lack the top bit differently from their partner: short(kWHi) is -21555 and short(kLHi) is -292,
// while the plain words are 43981 and 65244, so the wheel row shows whether the handler gets
// signed values.
constexpr WORD kWLo = 0x1234, kWHi = 0xABCD, kLLo = 0x5678, kLHi = 0xFEDC;

// How the window procedure finishes (see TWin::Dispatch).
enum class Win {
    // With a handler answer of 0x77 the caller gets 0, or 0x4242 in rows with hasResultArg; the
    // answer itself is not passed on.
    H,      // handled: the result value; else DefaultProc
    V,      // nonzero answer: itself; 0: DefaultProc
    // Unlike V, an answer of 0 is final here: for WM_QUERYENDSESSION it means no, and DefaultProc
    // must not turn it into something else.
    D,      // the answer as it is, never DefaultProc
    Always, // DefaultProc whatever the handler says
    Zero,   // 0 whatever the handler says, never DefaultProc
};
// How the dialog procedure finishes (see TDlg::Dispatch).
enum class Dlg {
    // Windows takes a false return from a dialog procedure as not handled and goes on to its own
    // default processing, so the handler's answer has no influence on these messages.
    False,      // returns false, stores no message result
    Answer,     // returns the answer, stores none
    Store,      // stores the answer as the message result and returns it
    // A handler answer of 1 leaves 1 in DWLP_MSGRESULT while the procedure itself returns 0.
    StoreFalse, // stores the answer, returns false
    // Holds even when the handler answers 0, where the window procedure would go to DefaultProc
    // instead.
    StoreValue, // stores the result value and returns it
    StoreZero,  // stores 0, returns 0
};

// One message with the expectations for both procedures. The rows are filled by position, so the
// order of the fields matters; the last three may be left out.
struct Row {
    UINT message;
    const char* handler;
    // The handler's parameters in order, widened to 64 bits so that integers, handles and pointers
    // can be compared in one list.
    std::vector<uint64_t> args;
    Win win;
    Dlg dlg;
    // True for handlers that also hand back a value through an argument; the window table then
    // expects 0x4242 instead of 0 for a handled message.
    bool hasResultArg = false;
    // While this is null, the dialog test uses handler and args. Once it is set, dlgArgs counts
    // too, even if it is empty.
    const char* dlgHandler = nullptr; // when the dialog procedure calls another handler
    std::vector<uint64_t> dlgArgs = {};
};

// The arguments of handlers that get the message number and both parameters whole, with no words
// split off.
std::vector<uint64_t> MWL(UINT m) { return {m, kW, Arg(kL)}; }

std::vector<Row> Rows()
{
    // WM_CREATE and WM_INITDIALOG mirror each other: the window procedure sends the first to
    // OnCreate and the second to the catch-all, the dialog procedure does the reverse. That is why
    // these two rows carry a second handler.
    std::vector<Row> rows = {
        {WM_CREATE, "OnCreate", {Arg(kL)}, Win::H, Dlg::Store, false, "OnOtherMessage", MWL(WM_CREATE)},
        {WM_INITDIALOG, "OnOtherMessage", MWL(WM_INITDIALOG), Win::V, Dlg::Answer, false, "OnCreate", {Arg(kL)}},
        {WM_DESTROY, "OnDestroy", {}, Win::H, Dlg::False},
        {WM_MOVE, "OnMove", {kLLo, kLHi}, Win::H, Dlg::False},
        {WM_SIZE, "OnSize", {kW, kLLo, kLHi}, Win::H, Dlg::False},
        {WM_ACTIVATE, "OnActivate", {kWLo, kWHi, Arg(kL)}, Win::Always, Dlg::False},
        {WM_SETFOCUS, "OnFocus", {WM_SETFOCUS, kW}, Win::H, Dlg::False},
        {WM_KILLFOCUS, "OnFocus", {WM_KILLFOCUS, kW}, Win::H, Dlg::False},
        {WM_PAINT, "OnPaint", {}, Win::H, Dlg::False},
        {WM_CLOSE, "OnClose", {}, Win::H, Dlg::False},
        {WM_QUERYENDSESSION, "OnQueryEndSession", {kW, Arg(kL)}, Win::D, Dlg::StoreFalse},
        {WM_QUERYOPEN, "OnQueryOpen", {}, Win::D, Dlg::Store},
        {WM_ENDSESSION, "OnEndSession", {kW, Arg(kL)}, Win::H, Dlg::False},
        {WM_SHOWWINDOW, "OnShowWindow", {kW, Arg(kL)}, Win::H, Dlg::False},
        {WM_ACTIVATEAPP, "OnActivateApp", {kW, Arg(kL)}, Win::H, Dlg::False},
        {WM_SETCURSOR, "OnSetCursor", {kW, kLLo, kLHi}, Win::V, Dlg::Store},
        {WM_GETMINMAXINFO, "OnGetMinMaxInfo", {Arg(kL)}, Win::H, Dlg::False},
        {WM_DRAWITEM, "OnDrawItem", {kW, Arg(kL)}, Win::V, Dlg::Store},
        {WM_MEASUREITEM, "OnMeasureItem", {kW, Arg(kL)}, Win::V, Dlg::Store},
        {WM_WINDOWPOSCHANGING, "OnWindowPosChanging", {Arg(kL)}, Win::H, Dlg::StoreZero},
        {WM_WINDOWPOSCHANGED, "OnWindowPosChanged", {Arg(kL)}, Win::H, Dlg::StoreZero},
        {WM_NOTIFY, "OnNotify", {kW, Arg(kL)}, Win::V, Dlg::Store},
        {WM_CONTEXTMENU, "OnContextMenu", {kW, Arg(kL)}, Win::V, Dlg::Store},
        {WM_NCHITTEST, "OnNcHitTest", {Arg(kL)}, Win::H, Dlg::StoreValue, true},
        {WM_NCPAINT, "OnNcPaint", {kW}, Win::H, Dlg::False},
        {WM_KEYDOWN, "OnKey", MWL(WM_KEYDOWN), Win::H, Dlg::False},
        {WM_KEYUP, "OnKey", MWL(WM_KEYUP), Win::H, Dlg::False},
        {WM_CHAR, "OnChar", {kW, Arg(kL)}, Win::H, Dlg::StoreZero},
        {WM_COMMAND, "OnCommand", {kWHi, kWLo, Arg(kL)}, Win::H, Dlg::False},
        {WM_SYSCOMMAND, "OnSysCommand", {kW, Arg(kL)}, Win::H, Dlg::False},
        {WM_TIMER, "OnTimer", {kW, Arg(kL)}, Win::H, Dlg::False},
        // A request that is no thumb position: no track-position lookup.
        {WM_HSCROLL, "OnScroll", {WM_HSCROLL, kWLo, kWHi, Arg(kL)}, Win::H, Dlg::False},
        {WM_VSCROLL, "OnScroll", {WM_VSCROLL, kWLo, kWHi, Arg(kL)}, Win::H, Dlg::False},
        {WM_INITMENU, "OnInitMenu", {WM_INITMENU, kW, kLLo, kLHi}, Win::H, Dlg::False},
        {WM_INITMENUPOPUP, "OnInitMenu", {WM_INITMENUPOPUP, kW, kLLo, kLHi}, Win::H, Dlg::False},
        {WM_MENUSELECT, "OnMenuSelect", {kWLo, kWHi, Arg(kL)}, Win::H, Dlg::False},
        {WM_MOUSEMOVE, "OnMouseMove", {kW, Arg(kL)}, Win::H, Dlg::Answer},
        {WM_MOUSEWHEEL, "OnMouseWheel", {kWLo, Arg(short(kWHi)), Arg(short(kLLo)), Arg(short(kLHi))}, Win::H,
         Dlg::False},
        {WM_ENTERMENULOOP, "OnMenuLoop", {WM_ENTERMENULOOP, kW}, Win::H, Dlg::False},
        {WM_EXITMENULOOP, "OnMenuLoop", {WM_EXITMENULOOP, kW}, Win::H, Dlg::False},
        {WM_POWERBROADCAST, "OnPowerBroadcast", {kW, Arg(kL)}, Win::H, Dlg::False},
        {WM_DROPFILES, "OnDropFiles", {kW}, Win::H, Dlg::False},
        {WM_HOTKEY, "OnHotKey", {Arg(int(kW))}, Win::V, Dlg::Store},
        {WM_PRINT, "OnPrint", MWL(WM_PRINT), Win::Zero, Dlg::False},
        {WM_PRINTCLIENT, "OnPrint", MWL(WM_PRINTCLIENT), Win::Zero, Dlg::False},
        // The catch-all ranges and their edges.
        {0x8000, "OnAppMessage", MWL(0x8000), Win::V, Dlg::Store},
        {0xBFFF, "OnAppMessage", MWL(0xBFFF), Win::V, Dlg::Store},
        {0x0400, "OnUserMessage", MWL(0x0400), Win::V, Dlg::Store},
        {0x7FFF, "OnUserMessage", MWL(0x7FFF), Win::V, Dlg::Store},
        {0xC000, "OnUserMessage", MWL(0xC000), Win::V, Dlg::Store},
        {0xFFFF, "OnUserMessage", MWL(0xFFFF), Win::V, Dlg::Store},
        {0x03FF, "OnOtherMessage", MWL(0x03FF), Win::V, Dlg::Store},
        {0x10000, "OnOtherMessage", MWL(0x10000), Win::V, Dlg::Store},
        {WM_GETTEXT, "OnOtherMessage", MWL(WM_GETTEXT), Win::V, Dlg::Store},
    };
    // Client and non-client buttons share one handler, which tells them apart by the message
    // number in its first argument.
    for (UINT m : {WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK, WM_NCRBUTTONDOWN, WM_NCRBUTTONUP,
                   WM_NCRBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
                   WM_RBUTTONUP, WM_RBUTTONDBLCLK})
        rows.push_back({m, "OnMouseButton", MWL(m), Win::H, Dlg::False});
    // The loop relies on the colour messages having consecutive numbers, 0x0132 to 0x0138.
    for (UINT m = WM_CTLCOLORMSGBOX; m <= WM_CTLCOLORSTATIC; m++)
        rows.push_back({m, "OnCtlColor", {m, kW, Arg(kL)}, Win::H, Dlg::StoreValue, true});
    // Neighbours of the mouse-button and colour ranges are not in them.
    rows.push_back({0x00A7, "OnOtherMessage", MWL(0x00A7), Win::V, Dlg::Store});
    // One past WM_CTLCOLORSTATIC (0x0138), as 0x00A7 above is one past WM_NCRBUTTONDBLCLK
    // (0x00A6); an upper bound that is off by one would send them to the wrong handler.
    rows.push_back({0x0139, "OnOtherMessage", MWL(0x0139), Win::V, Dlg::Store});
    return rows;
}

// Labels a failure with its row and answer, since the assertions in the loops are the same lines
// for every combination.
std::string Describe(const Row& row, LRESULT answer)
{
    char text[80];
    snprintf(text, sizeof text, "message 0x%04X (%s), handler answers %ld", row.message, row.handler,
             static_cast<long>(answer));
    return text;
}

// The size check is an ASSERT because calls[0] must exist for the two checks after it. It leaves
// only this function, so the caller still checks the returned value and goes on with the next row.
void ExpectOneCall(const std::vector<HandlerCall>& calls, const char* name, const std::vector<uint64_t>& args)
{
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, name);
    EXPECT_EQ(calls[0].args, args);
}

// Runs each row with three handler answers and checks four things: the handler, its arguments, the
// returned value and whether DefaultProc was asked.
TEST(Dispatch, WindowProcedureTable)
{
    TestApp();
    TProbeWin win;
    ASSERT_TRUE(win.CreateW(nullptr, L"dispatch", WS_OVERLAPPEDWINDOW, 0, nullptr));
    // The probe is switched over only after CreateW, so the messages sent during creation meet its
    // initial settings.
    win.passThrough = false;
    win.fakeDefault = true;
    win.writeResult = true;
    // Differs from the three answers used below, so a returned result value cannot be mistaken for
    // a returned answer.
    win.resultValue = 0x4242;

    for (const Row& row : Rows()) {
        // 0 stands for not handled and 1 for plain true; 0x77 shows whether a nonzero answer comes
        // through whole or is cut down to true.
        for (LRESULT answer : {LRESULT(0), LRESULT(1), LRESULT(0x77)}) {
            SCOPED_TRACE(Describe(row, answer));
            // The records pile up otherwise, and ExpectOneCall would count the calls of earlier
            // rounds.
            win.calls.clear();
            win.defaultCalls = 0;
            win.answer = answer;
            // The probe is armed just for the one direct call, and disarmed before anything is
            // checked.
            win.armed = true;
            LRESULT got = win.Dispatch(row.message, kW, kL);
            win.armed = false;
            ExpectOneCall(win.calls, row.handler, row.args);

            LRESULT handledValue = row.hasResultArg ? 0x4242 : 0;
            bool wantDefault = false;
            LRESULT want = 0;
            switch (row.win) {
            case Win::H:
                // Answer 0 gives kDefaultSentinel and one default call. Answers 1 and 0x77 both
                // give handledValue, so the size of a nonzero answer makes no difference.
                wantDefault = answer == 0;
                want = wantDefault ? kDefaultSentinel : handledValue;
                break;
            case Win::V:
                wantDefault = answer == 0;
                want = wantDefault ? kDefaultSentinel : answer;
                break;
            // wantDefault stays false, so an answer of 0 must come back as 0 and not as
            // kDefaultSentinel.
            case Win::D:
                want = answer;
                break;
            case Win::Always:
                wantDefault = true;
                want = kDefaultSentinel;
                break;
            case Win::Zero:
                want = 0;
                break;
            }
            EXPECT_EQ(got, want);
            // Checked apart from the value, because a needless DefaultProc call whose result is
            // dropped would leave got correct.
            EXPECT_EQ(win.defaultCalls, wantDefault ? 1 : 0);
        }
    }
    // Put back before win goes out of scope, so that later messages to the window no longer get
    // the fake default answer.
    win.fakeDefault = false;
}

// The same rows and answers for the dialog procedure, which has two outputs to check: the value it
// returns and the one it leaves in DWLP_MSGRESULT.
TEST(Dispatch, DialogProcedureTable)
{
    TestApp();
    TProbeDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    dlg.passThrough = false;
    dlg.fakeDefault = true;
    dlg.writeResult = true;
    dlg.resultValue = 0x4242;
    // Equal to none of the values a row can store (0, 1, 0x77, 0x4242), so even a stored 0 can be
    // told from no store at all.
    const LONG kUntouched = static_cast<LONG>(0xDEADBEEF);

    for (const Row& row : Rows()) {
        for (LRESULT answer : {LRESULT(0), LRESULT(1), LRESULT(0x77)}) {
            SCOPED_TRACE(Describe(row, answer));
            dlg.calls.clear();
            dlg.defaultCalls = 0;
            dlg.answer = answer;
            // Needed before each call, since a value stored in the previous round would stay in
            // the window and hide a missing store.
            SetWindowLongW(dlg.handle, DWLP_MSGRESULT, kUntouched);
            dlg.armed = true;
            LRESULT got = dlg.Dispatch(row.message, kW, kL);
            dlg.armed = false;
            ExpectOneCall(dlg.calls, row.dlgHandler ? row.dlgHandler : row.handler,
                          row.dlgHandler ? row.dlgArgs : row.args);
            LONG stored = GetWindowLongW(dlg.handle, DWLP_MSGRESULT);

            // These starting values describe Dlg::False; the other cases change only what differs.
            // For an answer of 0x77, Answer changes just want, StoreFalse just wantStored, and
            // Store both.
            LRESULT want = 0;
            LONG wantStored = kUntouched;
            switch (row.dlg) {
            case Dlg::False:
                break;
            case Dlg::Answer:
                want = answer;
                break;
            case Dlg::Store:
                want = answer;
                wantStored = static_cast<LONG>(answer);
                break;
            case Dlg::StoreFalse:
                wantStored = static_cast<LONG>(answer);
                break;
            // The answer plays no part: all three rounds expect 0x4242 in both places.
            case Dlg::StoreValue:
                want = 0x4242;
                wantStored = 0x4242;
                break;
            case Dlg::StoreZero:
                wantStored = 0;
                break;
            }
            EXPECT_EQ(got, want);
            EXPECT_EQ(stored, wantStored);
            EXPECT_EQ(dlg.defaultCalls, 0) << "the dialog procedure never asks DefaultProc";
        }
    }
    dlg.fakeDefault = false;
}

// The result value an H handler leaves unwritten stays 0.
TEST(Dispatch, UnwrittenResultValueIsZero)
{
    TestApp();
    TProbeWin win;
    ASSERT_TRUE(win.CreateW(nullptr, L"result", WS_OVERLAPPEDWINDOW, 0, nullptr));
    win.passThrough = false;
    win.fakeDefault = true;
    // The handler claims the message but writeResult is not set here, so what comes back is the
    // value the procedure itself started with.
    win.answer = 1;
    win.armed = true;
    EXPECT_EQ(win.Dispatch(WM_NCHITTEST, 0, 0), 0);
    EXPECT_EQ(win.Dispatch(WM_CTLCOLORSTATIC, 0, 0), 0);
    // Shows that the zeros came from the handled path and not from a default answer.
    EXPECT_EQ(win.defaultCalls, 0);
    win.fakeDefault = false;
}

// With the TWin and TDlg defaults, the questions the system asks get the
// framework's standard answers.
TEST(Dispatch, DefaultAnswers)
{
    TestApp();
    TWin win;
    ASSERT_TRUE(win.CreateW(nullptr, L"defaults", WS_OVERLAPPEDWINDOW, 0, nullptr));
    EXPECT_EQ(SendMessageW(win.handle, WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(SendMessageW(win.handle, WM_QUERYOPEN, 0, 0), 1);

    TDlg dlg(MAKEINTRESOURCEW(IDD_BASIC));
    ASSERT_TRUE(dlg.CreateModeless(nullptr));
    // Each question starts from a value other than the expected one: 0 before a stored 1, and 0x55
    // before a stored 0. The return value is FALSE in both cases and could not show the store.
    SetWindowLongW(dlg.handle, DWLP_MSGRESULT, 0);
    EXPECT_EQ(dlg.Dispatch(WM_QUERYENDSESSION, 0, 0), FALSE);
    EXPECT_EQ(GetWindowLongW(dlg.handle, DWLP_MSGRESULT), 1);
    // TDlg answers WM_QUERYOPEN with false, stored as the message result.
    SetWindowLongW(dlg.handle, DWLP_MSGRESULT, 0x55);
    EXPECT_EQ(dlg.Dispatch(WM_QUERYOPEN, 0, 0), FALSE);
    EXPECT_EQ(GetWindowLongW(dlg.handle, DWLP_MSGRESULT), 0);
}

// Scrolling: the 32-bit thumb position is looked up while the default
// OnScroll has not yet said that the window does not scroll.
class TScrollWin : public TWin {
public:
    std::vector<int> positions;
    // While true, OnScroll answers FALSE without reaching TWin::OnScroll, so the base class gets
    // no chance to switch the lookup off.
    bool keepAsking = false;
    BOOL OnScroll(UINT m, int r, int p, HWND s) override
    {
        // Recorded before the base class runs, so the list holds what Dispatch passed in.
        positions.push_back(p);
        return keepAsking ? FALSE : TWin::OnScroll(m, r, p, s);
    }
};

TEST(Dispatch, ThumbTrackPositionLookedUpUntilDefaultOnScroll)
{
    TestApp();
    TScrollWin win;
    win.winRect = {50, 50, 350, 250};
    ASSERT_TRUE(win.CreateW(nullptr, L"scroll", WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, 0, nullptr));
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_POS;
    // Range and position lie beyond 16 bits, the room a scroll message has for a position: 150000
    // would arrive as 18928.
    si.nMax = 200000;
    si.nPos = 150000;
    SetScrollInfo(win.handle, SB_HORZ, &si, FALSE);
    SCROLLINFO probe = {};
    probe.cbSize = sizeof probe;
    probe.fMask = SIF_TRACKPOS;
    ASSERT_TRUE(GetScrollInfo(win.handle, SB_HORZ, &probe));
    // Read from the system rather than assumed, as no thumb is being dragged here.
    int track = probe.nTrackPos;
    // The messages below carry 7, so a track position of 7 would make a looked-up value look like
    // one taken from the message.
    ASSERT_NE(track, 7);

    win.keepAsking = true;
    win.Dispatch(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 7), 0);
    win.Dispatch(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 7), 0);
    win.Dispatch(WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 7), 0); // no lookup for other requests
    win.keepAsking = false;
    win.Dispatch(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 7), 0); // still looked up; then switched off
    win.Dispatch(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 7), 0);
    // The two thumb requests are looked up, the line request keeps its 7, the fourth call is
    // looked up before TWin::OnScroll clears wantsTrackPos, and the fifth gets the message's own
    // 7.
    EXPECT_EQ(win.positions, (std::vector<int>{track, track, 7, track, 7}));
    EXPECT_FALSE(win.wantsTrackPos);
}

} // namespace
