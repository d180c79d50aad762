// The application's window table: window handle -> the window object that
// owns it.  Window objects are the nodes themselves.
#pragma once

#include <windows.h>

#include "hashtbl.h"

class TWin;

// The key of a window handle: the handle as an unsigned 32-bit number times
// 0xF3F77D13, modulo 2^32.  A null handle has key 0.
inline unsigned int WindowKey(HWND handle)
{
    return static_cast<unsigned int>(reinterpret_cast<UINT_PTR>(handle)) * 0xF3F77D13u;
}

class TWinHashTbl : public THashTblT<unsigned int> {
public:
    explicit TWinHashTbl(int count) : THashTblT<unsigned int>(count) {}
    // value points to an HWND; true when node is the window object holding it.
    bool Matches(Node* node, const void* value) override;
    ~TWinHashTbl() override {}

    // The bound window object of handle, or null.
    TWin* FindWindowObj(HWND handle);
};
