// Sends one line with each debug-output operation, for a test that runs this
// program under a debugger loop.
#include "text.h"

int main()
{
    DebugPrint("narrow<%s> %d\n", "日本語", 42);
    DebugPrintW(L"wide<%s> err(%x)", L"C:\\dir", 0x20u); // no newline: none is added
    return 0;
}
