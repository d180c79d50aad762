// Binds one delay-loaded function at its first call, in place of the MinGW
// runtime's binder, which brings its unload and load-everything entry points
// along (about 1.4 KB that nothing calls): loads the function's DLL once (by
// name, so through the narrowed library search), looks the function up by
// name or ordinal and stores it in the thunk's slot.  A DLL or function that
// is missing raises the same exception code as the runtime's binder, which
// nothing catches.  The descriptors that dlltool writes hold relative
// addresses.
#include <windows.h>
#include <delayimp.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot)
{
    BYTE* base = reinterpret_cast<BYTE*>(&__ImageBase);
    auto* module = reinterpret_cast<HMODULE*>(base + descriptor->rvaHmod);
    auto* iat = reinterpret_cast<PIMAGE_THUNK_DATA>(base + descriptor->rvaIAT);
    auto* names = reinterpret_cast<PIMAGE_THUNK_DATA>(base + descriptor->rvaINT);
    const IMAGE_THUNK_DATA& entry = names[reinterpret_cast<PIMAGE_THUNK_DATA>(slot) - iat];
    LPCSTR name = IMAGE_SNAP_BY_ORDINAL(entry.u1.Ordinal)
                      ? reinterpret_cast<LPCSTR>(IMAGE_ORDINAL(entry.u1.Ordinal))
                      : reinterpret_cast<LPCSTR>(
                            reinterpret_cast<PIMAGE_IMPORT_BY_NAME>(base + entry.u1.AddressOfData)->Name);

    HMODULE dll = __atomic_load_n(module, __ATOMIC_ACQUIRE);
    if (!dll) {
        dll = LoadLibraryA(reinterpret_cast<LPCSTR>(base + descriptor->rvaDLLName));
        if (!dll)
            RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 0, nullptr);
        // Another thread may have bound the same DLL meanwhile: keep one reference.
        HMODULE expected = nullptr;
        if (!__atomic_compare_exchange_n(module, &expected, dll, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            FreeLibrary(dll);
            dll = expected;
        }
    }
    FARPROC function = GetProcAddress(dll, name);
    if (!function)
        RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_PROC_NOT_FOUND), 0, 0, nullptr);
    *slot = function;
    return function;
}
