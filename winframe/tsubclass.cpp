#include "tsubclass.h"

#include "tapp.h"

TSubClass::TSubClass(TWin* parent) : TWin(parent), previousProc(nullptr) {}

TSubClass::~TSubClass()
{
    if (previousProc && handle)
        Detach();
}

LRESULT TSubClass::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return isWide ? CallWindowProcW(previousProc, handle, message, wParam, lParam)
                  : CallWindowProcA(previousProc, handle, message, wParam, lParam);
}

BOOL TSubClass::Attach(HWND window)
{
    TApp* app = CurrentApp;
    // A window that already has an object would hand its messages back to
    // the shared procedure from DefaultProc, without end.
    if (IsBound() || !window || app->winTable->FindWindowObj(window))
        return FALSE;
    if (!app->BindWindow(this, window))
        return FALSE;
    previousProc = reinterpret_cast<WNDPROC>(
        SetLong(GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(SharedWindowProc))));
    if (previousProc)
        return TRUE;
    // Not attached: nothing may stay filed under a handle the object does not own.
    app->UnbindWindow(this);
    handle = nullptr;
    return FALSE;
}

BOOL TSubClass::Detach()
{
    if (!previousProc || !handle)
        return FALSE;
    SetLong(GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(previousProc)));
    previousProc = nullptr;
    return TRUE;
}

BOOL TSubClassCtl::PreTranslate(MSG* msg) { return parentObj ? parentObj->PreTranslate(msg) : FALSE; }
