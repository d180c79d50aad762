// The UI language: the system default locale, applied to the UI thread so that
// the resource loader picks that language's string table and dialogs.
#include "resstr.h"

#include <mutex>

HINSTANCE ResourceInstance = nullptr;
LCID UiLocale = 0;

namespace {
using SetThreadUILanguageFn = LANGID(WINAPI*)(LANGID);

SetThreadUILanguageFn SetThreadUILanguageEntry()
{
    static SetThreadUILanguageFn entry = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE kernel = GetModuleHandleA("kernel32");
        if (kernel)
            entry = reinterpret_cast<SetThreadUILanguageFn>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadUILanguage")));
    });
    return entry;
}
} // namespace

void InitUiLanguage()
{
    UiLocale = GetSystemDefaultLCID();
    ApplyUiLanguage();
}

void ApplyUiLanguage()
{
    if (SetThreadUILanguageFn setUiLanguage = SetThreadUILanguageEntry())
        setUiLanguage(LANGIDFROMLCID(UiLocale));
    SetThreadLocale(UiLocale);
}
