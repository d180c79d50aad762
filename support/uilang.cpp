// The UI language: the system default locale, applied to the UI thread so that
// the resource loader picks that language's string table and dialogs.
#include "resstr.h"

HINSTANCE ResourceInstance = nullptr;
LCID UiLocale = 0;

namespace {
using SetThreadUILanguageFn = LANGID(WINAPI*)(LANGID);

// Looked up by name: the entry is missing before Vista.
SetThreadUILanguageFn LookUpSetThreadUILanguage()
{
    HMODULE kernel = GetModuleHandleA("kernel32");
    if (!kernel)
        return nullptr;
    return reinterpret_cast<SetThreadUILanguageFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadUILanguage")));
}

SetThreadUILanguageFn SetThreadUILanguageEntry()
{
    static const SetThreadUILanguageFn entry = LookUpSetThreadUILanguage();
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
