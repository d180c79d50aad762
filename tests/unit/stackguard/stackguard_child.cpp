// Built with the stack protector and linked as setup.exe is (runtime/'s
// start-up, guard and failure path).
//   stackguard_child guard FILE   writes the guard word (hex) to FILE
//   stackguard_child smash FILE   writes "before" to FILE, then overruns a local
//                                 array; returning from it must end the process
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <shellapi.h>

extern "C" uintptr_t __stack_chk_guard;

namespace {
bool WriteText(const wchar_t* path, const char* text)
{
    FILE* f = _wfopen(path, L"wb");
    if (!f)
        return false;
    bool ok = fputs(text, f) >= 0;
    return fclose(f) == 0 && ok;
}

// count comes from the command line, so the compiler cannot see the overrun.
__attribute__((noinline)) int Overrun(int count)
{
    char buffer[16];
    volatile char* p = buffer;
    for (int i = 0; i < count; i++)
        p[i] = 'x';
    return p[0];
}
} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return 2;
    if (argc != 3)
        return 2;
    if (wcscmp(argv[1], L"guard") == 0) {
        char text[32];
        snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(__stack_chk_guard));
        return WriteText(argv[2], text) ? 0 : 1;
    }
    if (wcscmp(argv[1], L"smash") == 0) {
        if (!WriteText(argv[2], "before"))
            return 1;
        int result = Overrun(16 + static_cast<int>(wcslen(argv[1])) * 8);
        WriteText(argv[2], "after");
        return result;
    }
    return 2;
}
