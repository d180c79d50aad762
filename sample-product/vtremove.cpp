// Stand-in for the product's uninstaller.  It removes nothing: it only says
// what a real one would do, so that a test can run it safely.
#include <windows.h>
#include <cstdio>

int main()
{
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::printf("vtremove (sample product): would remove the product installed beside %ls\n", self);
    return 0;
}
