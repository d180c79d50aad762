#include "files.h"

#include <shlobj.h>

#include <cstring>
#include <memory>

namespace {

// UTF-16 work buffers are sized per call and freed on every way out.
std::unique_ptr<wchar_t[]> NewWideBuffer(size_t units)
{
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[units]);
    buffer[0] = L'\0';
    return buffer;
}

void FillFindData(const WIN32_FIND_DATAW& found, Utf8FindData* out)
{
    out->dwFileAttributes = found.dwFileAttributes;
    out->ftCreationTime = found.ftCreationTime;
    out->ftLastAccessTime = found.ftLastAccessTime;
    out->ftLastWriteTime = found.ftLastWriteTime;
    out->nFileSizeHigh = found.nFileSizeHigh;
    out->nFileSizeLow = found.nFileSizeLow;
    out->dwReserved0 = found.dwReserved0;
    out->dwReserved1 = found.dwReserved1;
    WideToUtf8Buf(found.cFileName, out->cFileName, sizeof out->cFileName);
    WideToUtf8Buf(found.cAlternateFileName, out->cAlternateFileName, sizeof out->cAlternateFileName);
}

using SwitchToThisWindowFn = void(WINAPI*)(HWND, BOOL);

SwitchToThisWindowFn LookUpSwitchToThisWindow()
{
    // Looked up, not imported: the program must not load USER32 before it
    // has narrowed its library search path.
    HMODULE user32 = GetModuleHandleA("user32");
    if (!user32)
        return nullptr;
    FARPROC address = GetProcAddress(user32, "SwitchToThisWindow");
    return reinterpret_cast<SwitchToThisWindowFn>(reinterpret_cast<void*>(address));
}

} // namespace

TFindHandle Utf8FindFirst(const char* pattern, Utf8FindData* out)
{
    WideArg widePattern(pattern);
    WIN32_FIND_DATAW found;
    TFindHandle search(FindFirstFileW(widePattern.Text(), &found));
    if (search)
        FillFindData(found, out);
    return search;
}

BOOL Utf8FindNext(HANDLE search, Utf8FindData* out)
{
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(search, &found))
        return FALSE;
    FillFindData(found, out);
    return TRUE;
}

BOOL Utf8DeleteFile(const char* path)
{
    WideArg widePath(path);
    return DeleteFileW(widePath.Text());
}

BOOL Utf8CreateFolder(const char* path)
{
    WideArg widePath(path);
    return CreateDirectoryW(widePath.Text(), nullptr);
}

void Utf8CreateFolders(const char* folder, char* made)
{
    char work[kPathUtf8Size];
    memset(made, 0, kPathUtf8Size);
    int length = CopyBounded(work, folder ? folder : "", kPathUtf8Size);
    if (folder && folder[length])
        return; // longer than any folder here: no level of another folder is made
    // Slashes are made backslashes: the levels' offsets stay as in folder.
    for (char* at = work; *at; at++)
        if (*at == '/')
            *at = '\\';
    // The root (a drive or a share, which cannot be made) is the part up to
    // and with the separator after its last component.
    int i = 0;
    int components = work[0] && work[1] == ':'; // C:
    if (work[0] == '\\' && work[1] == '\\') {
        i = 2;
        components = 2; // \\server\share
        if ((work[2] == '?' || work[2] == '.') && work[3] == '\\') {
            i = 4;
            components = 1; // \\?\C:
            if (EqualAsciiNoCase(work + 4, "UNC\\", 4)) {
                i = 8;
                components = 2; // \\?\UNC\server\share
            }
        }
    }
    for (; components && work[i]; i++)
        components -= work[i] == '\\';
    // Each level is tried, not only the missing ones: asking first would
    // cost a call as well, and a level that exists only fails.  An empty
    // one (a doubled or final separator) is the level before it again.
    while (i < length) {
        char c = work[++i];
        if ((c && c != '\\') || work[i - 1] == '\\')
            continue;
        work[i] = '\0';
        made[i] = Utf8CreateFolder(work) != FALSE;
        work[i] = c;
    }
}

void Utf8RemoveMadeFolders(const char* folder, const char* made)
{
    char work[kPathUtf8Size];
    CopyBounded(work, folder ? folder : "", kPathUtf8Size);
    for (int i = kPathUtf8Size - 1; i > 0; i--) {
        if (made[i]) {
            work[i] = '\0';
            Utf8RemoveFolder(work);
        }
    }
}

BOOL Utf8RemoveFolder(const char* path)
{
    WideArg widePath(path);
    return RemoveDirectoryW(widePath.Text());
}

DWORD Utf8FileAttributes(const char* path)
{
    WideArg widePath(path);
    return GetFileAttributesW(widePath.Text());
}

DWORD Utf8FullPath(const char* path, char* out, char** lastComponent)
{
    WideArg widePath(path);
    std::unique_ptr<wchar_t[]> full = NewWideBuffer(kPathUtf8Size);
    wchar_t* component = nullptr;
    DWORD result = GetFullPathNameW(widePath.Text(), kPathUtf8Size, full.get(), &component);
    if (result == 0 || result >= static_cast<DWORD>(kPathUtf8Size))
        return result;

    // The component's offset in UTF-8 is the UTF-8 length of everything
    // before it.  Measured exactly (not as full length minus component
    // length), because a full path cut to 779 bytes would otherwise give an
    // offset inside the wrong character, or before the buffer.
    int offset = -1;
    if (component) {
        wchar_t saved = *component;
        *component = L'\0';
        offset = WideToUtf8Buf(full.get(), nullptr, 0) - 1;
        *component = saved;
    }
    int length = WideToUtf8Buf(full.get(), out, kPathUtf8Size);
    // A component whose start was cut off is not in out at all.
    *lastComponent = (offset >= 0 && offset <= length) ? out + offset : nullptr;
    return result;
}

BOOL Utf8AbsolutePath(const wchar_t* folder, const char* path, char* out)
{
    wchar_t current[kPathWideSize];
    bool relative = !(path[0] && path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
                    && !(path[0] == '\\' && path[1] == '\\');
    // GetFullPathNameW knows every relative form (relV, ..\x, \x, C: alone,
    // C:x), but resolves against the current folder only.
    if (relative
        && (GetCurrentDirectoryW(kPathWideSize, current) - 1 >= kPathWideSize - 1u || !SetCurrentDirectoryW(folder)))
        return FALSE;
    char* component;
    DWORD n = Utf8FullPath(path, out, &component);
    if (relative)
        SetCurrentDirectoryW(current);
    // A full path whose UTF-8 form was cut to the buffer converts back shorter.
    return n - 1 < kPathUtf8Size - 1u && Utf8ToWideBuf(out, nullptr, 0) == static_cast<int>(n) + 1;
}

BOOL Utf8SpecialFolder(int csidl, char* out)
{
    std::unique_ptr<wchar_t[]> folder = NewWideBuffer(kPathWideSize + 1);
    if (!SHGetSpecialFolderPathW(nullptr, folder.get(), csidl, FALSE))
        return FALSE;
    WideToUtf8Buf(folder.get(), out, kPathUtf8Size);
    return TRUE;
}

DWORD Utf8ModulePath(char* out)
{
    std::unique_ptr<wchar_t[]> module = NewWideBuffer(kPathUtf8Size);
    DWORD result = GetModuleFileNameW(nullptr, module.get(), kPathUtf8Size);
    if (result == 0)
        return 0;
    module[kPathUtf8Size - 1] = L'\0'; // a cut name is not terminated on every system
    WideToUtf8Buf(module.get(), out, kPathUtf8Size);
    return result;
}

BOOL ParentFolder(const char* path, char* out)
{
    char work[kPathUtf8Size];
    char* component = nullptr;
    DWORD result = Utf8FullPath(path, work, &component);
    if (result == 0 || result >= static_cast<DWORD>(kPathUtf8Size) || !component || component == work) {
        CopyBoundedUtf8(out, path ? path : "", kPathUtf8Size);
        return FALSE;
    }
    ptrdiff_t index = component - work;
    if (index <= 3 && work[1] == ':')
        work[index] = '\0'; // a drive root keeps its backslash: C:\ .
    else
        work[index - 1] = '\0';
    CopyBounded(out, work, kPathUtf8Size);
    return TRUE;
}

BOOL ParentFolderW(const wchar_t* path, wchar_t* out)
{
    wchar_t work[kPathWideSize];
    wchar_t* component = nullptr;
    const wchar_t* source = path ? path : L"";
    DWORD result = GetFullPathNameW(source, kPathWideSize, work, &component);
    if (result == 0 || result >= static_cast<DWORD>(kPathWideSize) || !component || component == work) {
        CopyBoundedW(out, source, kPathWideSize);
        return FALSE;
    }
    ptrdiff_t index = component - work;
    if (index <= 3 && work[1] == L':')
        work[index] = L'\0';
    else
        work[index - 1] = L'\0';
    CopyBoundedW(out, work, kPathWideSize);
    return TRUE;
}

void SwitchToWindow(HWND window)
{
    // Looked up once; a function-local static is initialised thread-safely.
    static const SwitchToThisWindowFn found = LookUpSwitchToThisWindow();
    if (found)
        found(window, TRUE);
}
