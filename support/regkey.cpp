// Registry access through a stack of open keys.
#include "regkey.h"

#include <cwchar>
#include <memory>

#include "log.h"
#include "text.h"

namespace {
constexpr REGSAM kFullAccess = KEY_ALL_ACCESS; // 0xF003F
constexpr REGSAM kReadAccess = KEY_READ;       // 0x20019

// wcstol with base 10: leading blanks and a sign, digits up to the first
// other character, 0 without digits.
int ParseDecimal(const wchar_t* text)
{
    return static_cast<int>(wcstol(text, nullptr, 10));
}
} // namespace

TRegKeyStack::TRegKeyStack(HKEY rootKey) : root(rootKey) {}

TRegKeyStack::~TRegKeyStack()
{
    PopAllKeys();
}

bool TRegKeyStack::OpenProductKey(const char* company, const char* product)
{
    PopAllKeys();
    root = HKEY_CURRENT_USER;

    WideArg companyW(company ? company : "");
    WideArg productW(product ? product : "");
    const wchar_t* c = companyW.TextOrNull();
    const wchar_t* p = productW.TextOrNull();
    size_t size = 9 + wcslen(c) + 1 + wcslen(p) + 1; // "software\" company "\" product
    std::unique_ptr<wchar_t[]> path(new wchar_t[size]);
    wchar_t* end = path.get();
    end += FormatBoundedW(end, static_cast<int>(size), L"software\\%s", c);
    if (p[0])
        FormatBoundedW(end, static_cast<int>(size - (end - path.get())), L"\\%s", p);
    return PushSubKeyW(path.get(), true);
}

bool TRegKeyStack::PushSubKey(const char* name, bool create)
{
    WideArg nameW(name);
    return PushSubKeyW(nameW.TextOrNull(), create);
}

bool TRegKeyStack::PushSubKeyW(const wchar_t* name, bool create)
{
    if (depth >= kMaxDepth)
        return false;
    HKEY parent = depth == 0 ? root : keys[depth - 1];
    HKEY key = nullptr;
    LONG result;
    if (create) {
        // RegCreateKeyExW takes no null name; the empty name opens the parent again.
        result = RegCreateKeyExW(parent, name ? name : L"", 0, nullptr, REG_OPTION_NON_VOLATILE, kFullAccess,
                                 nullptr, &key, nullptr);
    } else {
        result = RegOpenKeyExW(parent, name, 0, kFullAccess, &key);
        if (result != ERROR_SUCCESS)
            result = RegOpenKeyExW(parent, name, 0, kReadAccess, &key);
    }
    if (result != ERROR_SUCCESS)
        return false;
    starts[depth] = static_cast<short>(lstrlenW(path));
    if (name && name[0])
        FormatBoundedW(path + starts[depth], kPathChars - starts[depth], L"\\%s", name);
    keys[depth++] = key;
    return true;
}

bool TRegKeyStack::PopKey()
{
    if (depth <= 0)
        return false;
    depth--;
    RegCloseKey(keys[depth]);
    keys[depth] = nullptr;
    path[starts[depth]] = L'\0';
    return true;
}

void TRegKeyStack::PopAllKeys()
{
    while (PopKey()) {
    }
}

bool TRegKeyStack::ReadInt(const char* name, int* out, DWORD* type)
{
    if (depth <= 0)
        return false;
    WideArg nameW(name);
    HKEY top = keys[depth - 1];

    DWORD found = REG_NONE;
    DWORD bytes = sizeof(*out);
    LONG result = RegQueryValueExW(top, nameW.TextOrNull(), nullptr, &found, reinterpret_cast<BYTE*>(out), &bytes);
    if (type)
        *type = result == ERROR_SUCCESS ? found : REG_NONE;
    if (result == ERROR_SUCCESS)
        return true;

    // The default value of a subkey of that name, as decimal text.
    wchar_t text[100] = {};
    LONG textBytes = sizeof(text);
    if (RegQueryValueW(top, nameW.TextOrNull(), text, &textBytes) != ERROR_SUCCESS)
        return false;
    // End the text after the data returned even if it was stored without a terminator.
    size_t units = textBytes > 0 ? static_cast<size_t>(textBytes) / sizeof(wchar_t) : 0;
    text[units < 100 ? units : 99] = L'\0';
    *out = ParseDecimal(text);
    return true;
}

bool TRegKeyStack::WriteInt(const char* name, int value)
{
    if (depth <= 0)
        return false;
    WideArg nameW(name);
    DWORD data = static_cast<DWORD>(value);
    return Logged(name, FormatTemp("%d", value),
                  RegSetValueExW(keys[depth - 1], nameW.TextOrNull(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                 sizeof(data)) == ERROR_SUCCESS);
}

bool TRegKeyStack::ReadText(const char* name, char* out, int size, DWORD* type)
{
    // A text needs room for at least its terminator; the byte count of the
    // UTF-16 read must fit in a DWORD.
    if (depth <= 0 || !out || size <= 0 || size > 0x10000000)
        return false;
    WideArg nameW(name);
    HKEY top = keys[depth - 1];

    std::unique_ptr<wchar_t[]> buffer(new wchar_t[size + 1]);
    buffer[0] = L'\0';
    DWORD found = REG_NONE;
    DWORD bytes = 2 * static_cast<DWORD>(size);
    size_t units;
    LONG result = RegQueryValueExW(top, nameW.TextOrNull(), nullptr, &found, reinterpret_cast<BYTE*>(buffer.get()), &bytes);
    if (type)
        *type = result == ERROR_SUCCESS ? found : REG_NONE;
    if (result == ERROR_SUCCESS) {
        units = bytes / sizeof(wchar_t);
    } else {
        LONG subBytes = 2 * size;
        buffer[0] = L'\0';
        if (RegQueryValueW(top, nameW.TextOrNull(), buffer.get(), &subBytes) != ERROR_SUCCESS)
            return false;
        units = subBytes > 0 ? static_cast<size_t>(subBytes) / sizeof(wchar_t) : 0;
    }
    // The data need not carry a terminator: end at the first zero unit or
    // after the data returned, whichever comes first.
    if (units > static_cast<size_t>(size))
        units = size;
    buffer[units] = L'\0';
    WideToUtf8Buf(buffer.get(), out, size);
    return true;
}

bool TRegKeyStack::WriteText(const char* name, const char* text)
{
    if (depth <= 0)
        return false;
    WideArg nameW(name);
    WideArg textW(text ? text : "");
    const wchar_t* data = textW.TextOrNull();
    DWORD bytes = static_cast<DWORD>(2 * (wcslen(data) + 1));
    return Logged(name, text ? text : "",
                  RegSetValueExW(keys[depth - 1], nameW.TextOrNull(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes)
                      == ERROR_SUCCESS);
}

bool TRegKeyStack::Logged(const char* name, const char* data, bool written) const
{
    // Only the two roots this program writes under are named.
    Log("registry %s%s: %s = %s%s", root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU", WideToUtf8Temp(path),
        name ? name : "(default)", data, written ? "" : " (failed)");
    return written;
}
