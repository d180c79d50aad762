// A DLL that does nothing: the library-search test looks for it by name.
#include <windows.h>

extern "C" __declspec(dllexport) int VeltoProbe()
{
    return 1;
}
