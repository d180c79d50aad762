// File, path and shell helpers on UTF-8 paths.  Each converts its arguments to
// UTF-16, makes one platform call and converts results back into a UTF-8
// buffer of kPathUtf8Size (780) bytes.  Failures are reported only through
// the result, in the platform's terms.
#pragma once

#include "handles.h"
#include "text.h"

// One search result; the fixed fields are copied unchanged from WIN32_FIND_DATAW.
struct Utf8FindData {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[kPathUtf8Size];  // UTF-8, terminated
    char cAlternateFileName[42];    // UTF-8 8.3 name: 3 bytes for each of 14 units
};

// The search, ended when its owner goes; empty (not Valid) on failure.  out
// is filled only on success.
TFindHandle Utf8FindFirst(const char* pattern, Utf8FindData* out);
BOOL Utf8FindNext(HANDLE search, Utf8FindData* out);
BOOL Utf8DeleteFile(const char* path);
BOOL Utf8CreateFolder(const char* path);   // one level only
// Makes folder (UTF-8) and every missing level above it, the highest first;
// a slash counts as a backslash.  The root of the path is never made: a drive
// (C:\), a share (\\server\share), either of them behind \\?\ or \\?\UNC\ .
// A level that exists (as a folder or not) is left as it is, and one that
// cannot be made stops nothing: whether the folder now stands is for the
// caller to check.  made (kPathUtf8Size bytes) gets 1 at each byte offset
// where a level this call made ends (a separator or the terminator), 0
// elsewhere; all 0 for a folder of kPathUtf8Size bytes or more, which is not
// touched.
void Utf8CreateFolders(const char* folder, char* made);
// Removes, deepest first, the levels of folder that Utf8CreateFolders
// recorded in made, each as far as it is empty.
void Utf8RemoveMadeFolders(const char* folder, const char* made);
BOOL Utf8RemoveFolder(const char* path);   // must be empty
// Makes folder's missing levels when it is built (Utf8CreateFolders) and
// removes them again when it goes (Utf8RemoveMadeFolders), unless Keep was
// given true.  folder must outlive it.
class TMadeFolders {
public:
    explicit TMadeFolders(const char* folder) : folder_(folder) { Utf8CreateFolders(folder, made_); }
    ~TMadeFolders()
    {
        if (!kept_)
            Utf8RemoveMadeFolders(folder_, made_);
    }
    TMadeFolders(const TMadeFolders&) = delete;
    TMadeFolders& operator=(const TMadeFolders&) = delete;
    // Returns keep.
    bool Keep(bool keep)
    {
        kept_ = keep;
        return keep;
    }

private:
    const char* folder_;
    bool kept_ = false;
    char made_[kPathUtf8Size];
};
DWORD Utf8FileAttributes(const char* path); // INVALID_FILE_ATTRIBUTES on failure
// GetFullPathNameW's result: 0 on failure, > 780 (the size needed) when the
// full path does not fit; in both cases out and *lastComponent are untouched.
// Otherwise out holds the full path and *lastComponent points into it at the
// last component, or is null when the path ends in a separator.
DWORD Utf8FullPath(const char* path, char* out, char** lastComponent);
// path (UTF-8) as GetFullPathNameW makes it into out (780 bytes; out may be
// path itself).  A path that is not fully qualified (a drive letter, a colon
// and a separator, or two backslashes) is resolved with folder (UTF-16) as the
// current folder, which is entered for the call and left again.  0 when
// folder cannot be entered, out then untouched, or when the full path does
// not fit 779 bytes, out then holding no usable path.
BOOL Utf8AbsolutePath(const wchar_t* folder, const char* path, char* out);
BOOL Utf8SpecialFolder(int csidl, char* out); // 1 or 0 (out untouched)
DWORD Utf8ModulePath(char* out);              // length in UTF-16 units, 0 on failure
// The folder part of a path (C:\ keeps its backslash).  1 when found; else 0
// and out holds the path unchanged, or cut to the buffer at a character
// boundary (a whole character or surrogate pair is dropped, never split).
// Out is always filled.
BOOL ParentFolder(const char* path, char* out);    // out: 780 bytes
BOOL ParentFolderW(const wchar_t* path, wchar_t* out); // out: 260 units
// SwitchToThisWindow(window, TRUE) where the platform has it; else nothing.
void SwitchToWindow(HWND window);
