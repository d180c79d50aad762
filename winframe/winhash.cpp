/*
 * Finds a window object through its handle's 32-bit key; Matches compares the full handle.
 */
#include "winhash.h"

#include "twin.h"

bool TWinHashTbl::Matches(Node* node, const void* value)
{
    return static_cast<TWin*>(node)->handle == *static_cast<const HWND*>(value);
}

TWin* TWinHashTbl::FindWindowObj(HWND handle)
{
    return static_cast<TWin*>(Find(&handle, WindowKey(handle)));
}
