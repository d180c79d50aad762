// Shared pieces of the window framework tests: the application object of the
// test process and window objects that record every handler call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <type_traits>
#include <string>
#include <vector>

#include "winframe.h"

// The process's application object, made (and its class registered) at first use.
TApp* TestApp();

// Any handler argument as its 32 bits, for comparing recorded calls (short
// values sign-extended first, as the system would see them).
template <typename T>
uint64_t Arg(T v)
{
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v));
    else if constexpr (std::is_signed_v<T>)
        return static_cast<uint32_t>(static_cast<int32_t>(v));
    else
        return static_cast<uint32_t>(v);
}

struct HandlerCall {
    std::string name;
    std::vector<uint64_t> args;
};

constexpr LRESULT kDefaultSentinel = 0x5EED;

// Base with a probe on every handler: records the call while `armed`, then
// either passes it to Base's handler (`passThrough`) or returns `answer`.
// With `fakeDefault`, DefaultProc counts its calls and returns kDefaultSentinel.
template <typename Base>
class TProbe : public Base {
public:
    template <typename... A>
    explicit TProbe(A... a) : Base(a...)
    {
    }
    ~TProbe() override { armed = false; }

    bool armed = false;
    bool passThrough = true;
    LRESULT answer = 0;
    bool writeResult = false; // handlers with a result argument store resultValue
    LRESULT resultValue = 0;
    bool fakeDefault = false;
    int defaultCalls = 0;
    std::vector<HandlerCall> calls;

    template <typename... T>
    void Record(const char* name, T... v)
    {
        if (armed)
            calls.push_back({name, {Arg(v)...}});
    }

    LRESULT DefaultProc(UINT m, WPARAM w, LPARAM l) override
    {
        if (fakeDefault) {
            defaultCalls++;
            return kDefaultSentinel;
        }
        return Base::DefaultProc(m, w, l);
    }

#define WF_PROBE(R, NAME, PARAMS, ...)                                                                          \
    R NAME PARAMS override                                                                                      \
    {                                                                                                           \
        Record(#NAME __VA_OPT__(, ) __VA_ARGS__);                                                               \
        if (passThrough || !armed)                                                                              \
            return Base::NAME(__VA_ARGS__);                                                                     \
        return static_cast<R>(answer);                                                                          \
    }
    WF_PROBE(BOOL, OnCommand, (WORD n, WORD id, HWND c), n, id, c)
    WF_PROBE(BOOL, OnSysCommand, (WPARAM w, LPARAM l), w, l)
    WF_PROBE(BOOL, OnCreate, (CREATESTRUCTW * cs), cs)
    WF_PROBE(BOOL, OnClose, ())
    WF_PROBE(BOOL, OnDestroy, ())
    WF_PROBE(BOOL, OnNcDestroy, ())
    WF_PROBE(LRESULT, OnQueryEndSession, (WPARAM w, LPARAM l), w, l)
    WF_PROBE(BOOL, OnEndSession, (WPARAM w, LPARAM l), w, l)
    WF_PROBE(BOOL, OnPowerBroadcast, (WPARAM w, LPARAM l), w, l)
    WF_PROBE(LRESULT, OnQueryOpen, ())
    WF_PROBE(BOOL, OnPaint, ())
    WF_PROBE(BOOL, OnNcPaint, (HRGN r), r)
    WF_PROBE(BOOL, OnSize, (UINT t, WORD w, WORD h), t, w, h)
    WF_PROBE(BOOL, OnMove, (WORD x, WORD y), x, y)
    WF_PROBE(BOOL, OnShowWindow, (WPARAM w, LPARAM l), w, l)
    WF_PROBE(BOOL, OnGetMinMaxInfo, (MINMAXINFO * i), i)
    WF_PROBE(BOOL, OnTimer, (WPARAM id, TIMERPROC cb), id, cb)
    WF_PROBE(LRESULT, OnSetCursor, (HWND w, WORD h, WORD m), w, h, m)
    WF_PROBE(BOOL, OnMouseMove, (UINT k, LPARAM p), k, p)
    WF_PROBE(LRESULT, OnMeasureItem, (UINT id, MEASUREITEMSTRUCT * i), id, i)
    WF_PROBE(LRESULT, OnDrawItem, (UINT id, DRAWITEMSTRUCT * i), id, i)
    WF_PROBE(BOOL, OnMenuSelect, (WORD i, WORD f, HMENU m), i, f, m)
    WF_PROBE(BOOL, OnDropFiles, (HDROP d), d)
    WF_PROBE(LRESULT, OnNotify, (UINT id, NMHDR * h), id, h)
    WF_PROBE(LRESULT, OnContextMenu, (HWND w, LPARAM p), w, p)
    WF_PROBE(LRESULT, OnHotKey, (int id), id)
    WF_PROBE(BOOL, OnActivateApp, (WPARAM w, LPARAM l), w, l)
    WF_PROBE(BOOL, OnActivate, (WORD s, WORD m, HWND o), s, m, o)
    WF_PROBE(BOOL, OnChar, (WPARAM c, LPARAM k), c, k)
    WF_PROBE(BOOL, OnWindowPosChanged, (WINDOWPOS * p), p)
    WF_PROBE(BOOL, OnWindowPosChanging, (WINDOWPOS * p), p)
    WF_PROBE(BOOL, OnMouseWheel, (WORD k, short d, short x, short y), k, d, x, y)
    WF_PROBE(BOOL, OnMouseButton, (UINT m, WPARAM w, LPARAM l), m, w, l)
    WF_PROBE(BOOL, OnKey, (UINT m, WPARAM v, LPARAM k), m, v, k)
    WF_PROBE(BOOL, OnMenuLoop, (UINT m, WPARAM w), m, w)
    WF_PROBE(BOOL, OnInitMenu, (UINT m, HMENU h, WORD lo, WORD hi), m, h, lo, hi)
    WF_PROBE(BOOL, OnFocus, (UINT m, HWND o), m, o)
    WF_PROBE(BOOL, OnScroll, (UINT m, int r, int p, HWND s), m, r, p, s)
    WF_PROBE(BOOL, OnPrint, (UINT m, WPARAM w, LPARAM l), m, w, l)
    WF_PROBE(LRESULT, OnAppMessage, (UINT m, WPARAM w, LPARAM l), m, w, l)
    WF_PROBE(LRESULT, OnUserMessage, (UINT m, WPARAM w, LPARAM l), m, w, l)
    WF_PROBE(LRESULT, OnOtherMessage, (UINT m, WPARAM w, LPARAM l), m, w, l)
#undef WF_PROBE

    // The two handlers with a result argument record everything but it.
    BOOL OnNcHitTest(LPARAM p, LRESULT* result) override
    {
        Record("OnNcHitTest", p);
        if (passThrough || !armed)
            return Base::OnNcHitTest(p, result);
        if (writeResult)
            *result = resultValue;
        return static_cast<BOOL>(answer);
    }
    BOOL OnCtlColor(UINT m, HDC dc, HWND c, LRESULT* result) override
    {
        Record("OnCtlColor", m, dc, c);
        if (passThrough || !armed)
            return Base::OnCtlColor(m, dc, c, result);
        if (writeResult)
            *result = resultValue;
        return static_cast<BOOL>(answer);
    }
};

using TProbeWin = TProbe<TWin>;
using TProbeDlg = TProbe<TDlg>;

// A dialog that counts the pre-translation questions it gets (optionally
// answering them itself) and notes each EndDlg.
class TAskedDlg : public TDlg {
public:
    using TDlg::TDlg;
    int asked = 0;
    MSG* lastMsg = nullptr;
    bool overrideAnswer = false;
    BOOL answer = FALSE;
    std::vector<int> ended;
    BOOL PreTranslate(MSG* msg) override
    {
        asked++;
        lastMsg = msg;
        return overrideAnswer ? answer : TDlg::PreTranslate(msg);
    }
    BOOL EndDlg(int result) override
    {
        ended.push_back(result);
        return TDlg::EndDlg(result);
    }
};

// Handles queued messages through the framework until none is left.
void DrainMessages();
// A window rectangle as text, for failure messages.
std::string RectText(const RECT& r);
bool SameRect(const RECT& a, const RECT& b);
