#include "version.h"

#include <cstring>

// VELTO_VERSION, the build setting of that name ("4.80" by default).
#include "velto_version.h"

namespace {

constexpr int kVersionTextSize = 128;

// The offset of the first "Ver" in text, or -1.
constexpr int FindVer(const char* text)
{
    for (int i = 0; text[i]; i++)
        if (text[i] == 'V' && text[i + 1] == 'e' && text[i + 2] == 'r')
            return i;
    return -1;
}

#define VELTO_VERSION_MARKER "velto setup, unit version: Ver" VELTO_VERSION

constexpr char kMarkerText[] = VELTO_VERSION_MARKER;
// The version is what follows the first "Ver", and it fits the buffer: the
// search and the copy below cannot fail.
static_assert(FindVer(kMarkerText) == static_cast<int>(sizeof(kMarkerText) - sizeof(VELTO_VERSION)) - 3);
static_assert(sizeof(VELTO_VERSION) <= kVersionTextSize);

} // namespace

extern "C" const char kVersionMarker[sizeof(kMarkerText)] = VELTO_VERSION_MARKER;

const char* ProductVersionText()
{
    static char text[kVersionTextSize];
    static bool filled = false;
    if (!filled) {
        const char* ver = strstr(kVersionMarker, "Ver");
        if (ver)
            strcpy(text, ver + 3);
        filled = true;
    }
    return text;
}
