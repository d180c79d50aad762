// Opens the log named by its first argument and appends <count> lines
// "<tag> <n>", n from 0, as a second copy of the program would.  Exit code 2
// when the log cannot be opened.
#include <cstdlib>

#include "log.h"
#include "text.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4 || !OpenLog(argv[1]))
        return 2;
    const char* tag = WideToUtf8Temp(argv[2]);
    int count = _wtoi(argv[3]);
    for (int i = 0; i < count; i++)
        Log("%s %d", tag, i);
    return 0;
}
