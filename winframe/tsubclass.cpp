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
    CurrentApp->BindWindow(this, window);
    previousProc = reinterpret_cast<WNDPROC>(
        SetLong(GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(SharedWindowProc))));
    return previousProc != nullptr;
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
