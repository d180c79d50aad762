// A program linked exactly as setup.exe is (runtime/'s start-up, the own
// binder, the same link options and script) that reports what its start-up
// did, to the file named by VELTO_PROBE_OUT, one "key value" line each:
//   order   the constructors in the order they ran
//   seeded  1 when the stack guard already held its seed in the first
//           constructor after the seed's
//   guard   the stack guard's value (hex)
//   args    WinMain's command line, between [ and ]
//   show    WinMain's show command
// and, once WinMain has returned, "destroyed 1" from a static object's
// destructor.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" uintptr_t __stack_chk_guard;

namespace {
constexpr uintptr_t kUnseeded = 0x2f8b4d17u; // runtime/stackguard.cpp's value before the seed

char order[64];
bool seededEarly;
wchar_t outPath[MAX_PATH];

void Ran(const char* name)
{
    strncat(order, name, sizeof order - strlen(order) - 1);
}

void Append(const char* text)
{
    HANDLE f = CreateFileW(outPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(f, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(f);
}

// Out of source order on purpose: the priorities alone decide.
__attribute__((constructor(300))) void Third() { Ran("300,"); }
__attribute__((constructor(102))) void First()
{
    seededEarly = __stack_chk_guard != kUnseeded;
    Ran("102,");
}
__attribute__((constructor(200))) void Second() { Ran("200,"); }

struct Static {
    Static() { Ran("static"); }
    ~Static() { Append("destroyed 1\n"); }
};
Static object;
} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int show)
{
    if (!GetEnvironmentVariableW(L"VELTO_PROBE_OUT", outPath, MAX_PATH))
        return 2;
    // Only what runs before WinMain is probed, so nothing else may write first.
    DeleteFileW(outPath);
    char text[1024];
    snprintf(text, sizeof text, "order %s\nseeded %d\nguard %08lx\nargs [%s]\nshow %d\n", order, seededEarly ? 1 : 0,
             static_cast<unsigned long>(__stack_chk_guard), commandLine, show);
    Append(text);
    return 0;
}
