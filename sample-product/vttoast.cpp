// Stand-in for the product's notification library.
#include <windows.h>

extern "C" __declspec(dllexport) int VeltoToastVersion()
{
    return 1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
