// UTF-8 file, path and shell helpers against Wine's real file system.
#include "files.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "guarded.h"
#include "testlib.h"

namespace {

// Put into a component pointer before a call to tell two outcomes apart: still this value means
// the call never wrote it, null means it reported that there is no last component.
char* const kSentinelPtr = reinterpret_cast<char*>(0xdeadbeef);

// On success n is the length without the terminator. For a folder that does not fit MAX_PATH it
// would be the size needed instead, so the tests have to run in a shorter one.
std::string CurrentFolder()
{
    wchar_t buf[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
    return vt::Narrow(std::wstring(buf, n));
}

// Works on whole strings because a character such as "日" is three bytes in UTF-8, which the
// repeating constructor of std::string cannot produce.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// --- ParentFolder / ParentFolderW ------------------------------------------------

struct ParentCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* label;
    const char* path;
    const char* parent;
    // FALSE where the path has no last component to take off; `parent` then repeats the path
    // itself.
    BOOL found;
};

// Found by GoogleTest through the argument's type; a failing case is then shown by its label and
// not as the raw bytes of the struct.
void PrintTo(const ParentCase& c, std::ostream* os)
{
    *os << c.label;
}

// The path is made full first and then cut before its last component: "C:\\a\\..\\b\\.\\c.txt"
// becomes "C:\\b\\c.txt" and then "C:\\b". A drive root keeps its backslash, since "C:" alone
// means the current folder of that drive.
const ParentCase kParents[] = {
    {"program_folder", "C:\\Program Files\\Velto\\velto.exe", "C:\\Program Files\\Velto", TRUE},
    {"drive_root_keeps_backslash", "C:\\velto.exe", "C:\\", TRUE},
    {"short_name_in_root", "C:\\ab", "C:\\", TRUE},
    {"trailing_backslash_unchanged", "C:\\dir\\", "C:\\dir\\", FALSE},
    {"root_unchanged", "C:\\", "C:\\", FALSE},
    {"unc", "\\\\server\\share\\file", "\\\\server\\share", TRUE},
    {"unc_deeper", "\\\\server\\share\\dir\\file", "\\\\server\\share\\dir", TRUE},
    {"dots_resolved_first", "C:\\a\\..\\b\\.\\c.txt", "C:\\b", TRUE},
    {"forward_slashes", "C:/dir/sub/f", "C:\\dir\\sub", TRUE},
    {"non_ascii", "C:\\日本\\ファイル 名.txt", "C:\\日本", TRUE},
    {"non_ascii_root", "C:\\日本", "C:\\", TRUE},
    {"four_byte", "C:\\\xF0\x9D\x84\x9E\\x", "C:\\\xF0\x9D\x84\x9E", TRUE},
    {"empty_unchanged", "", "", FALSE},
};

// Each row runs through both the UTF-8 and the wide function, so the two cannot drift apart
// unnoticed.
class FilesParent : public testing::TestWithParam<ParentCase> {};

TEST_P(FilesParent, Utf8)
{
    const ParentCase& c = GetParam();
    Guarded<char> out(kPathUtf8Size);
    EXPECT_EQ(c.found, ParentFolder(c.path, out.get()));
    EXPECT_STREQ(c.parent, out.get());
    EXPECT_TRUE(out.GuardIntact());
}

TEST_P(FilesParent, Wide)
{
    const ParentCase& c = GetParam();
    Guarded<wchar_t> out(kPathWideSize);
    // The table is UTF-8 and is widened here. The temporary string lives until the call has
    // returned, which is as long as its c_str() is needed.
    EXPECT_EQ(c.found, ParentFolderW(vt::Widen(c.path).c_str(), out.get()));
    EXPECT_EQ(vt::Widen(c.parent), out.get());
    EXPECT_TRUE(out.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, FilesParent, testing::ValuesIn(kParents),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FilesParentRelative, ResolvedAgainstTheCurrentFolder)
{
    std::string cwd = CurrentFolder();
    // A root is three characters and keeps its backslash, so the "\\sub" appended below would then
    // double it.
    ASSERT_GT(cwd.size(), 3u); // the tests run in their build folder, not a root
    char out[kPathUtf8Size];
    EXPECT_TRUE(ParentFolder("a.txt", out));
    EXPECT_EQ(cwd, out);
    // The test creates neither the file nor "sub"; the dots are resolved in the text of the path
    // alone.
    EXPECT_TRUE(ParentFolder("sub\\..\\a.txt", out));
    EXPECT_EQ(cwd, out);
    EXPECT_TRUE(ParentFolder("sub\\a.txt", out));
    EXPECT_EQ(cwd + "\\sub", out);

    wchar_t wout[kPathWideSize];
    EXPECT_TRUE(ParentFolderW(L"a.txt", wout));
    EXPECT_EQ(vt::Widen(cwd), wout);
}

TEST(FilesParentNull, NullPathGivesEmptyText)
{
    Guarded<char> out(kPathUtf8Size);
    // The buffer is written even on this failure, so a caller that ignores the result reads empty
    // text. Utf8FullPath differs: given null it leaves its buffer alone.
    EXPECT_FALSE(ParentFolder(nullptr, out.get()));
    EXPECT_STREQ("", out.get());
    Guarded<wchar_t> wout(kPathWideSize);
    EXPECT_FALSE(ParentFolderW(nullptr, wout.get()));
    EXPECT_EQ(L'\0', wout[0]);
}

TEST(FilesParentLong, WidePathPastTheLimitComesBackCut)
{
    // 305 units in all: three for the root, 300 for the folder and two for "\\f". The result is
    // the start of the path with FALSE, never a shortened path reported as a parent.
    std::wstring path = L"C:\\" + std::wstring(300, L'a') + L"\\f";
    Guarded<wchar_t> out(kPathWideSize);
    EXPECT_FALSE(ParentFolderW(path.c_str(), out.get()));
    EXPECT_EQ(path.substr(0, kPathWideSize - 1), out.get());
    EXPECT_TRUE(out.GuardIntact());
}

// A full path of a few hundred three-byte characters fits 780 UTF-16 units
// but not 780 UTF-8 bytes, so its UTF-8 form is cut.  The last component's
// position must still be right: taken as "full length minus component
// length" it lands before the buffer here (778 - 779).
TEST(FilesParentLong, CutUtf8FullPathKeepsTheComponentInPlace)
{
    // 7 + 259 = 266 units, but 7 + 777 = 784 bytes. Of the 779 bytes beside the terminator, 7 +
    // 257 * 3 = 778 hold whole characters.
    std::string path = "C:\\x\\ab" + Repeat("日", 259);
    Guarded<char> full(kPathUtf8Size);
    char* component = kSentinelPtr;
    // The result counts the units of the uncut path, so it does not tell the caller that the UTF-8
    // text was shortened.
    EXPECT_EQ(266u, Utf8FullPath(path.c_str(), full.get(), &component));
    std::string kept = full.get();
    EXPECT_EQ(778u, kept.size()); // cut after the last whole character
    EXPECT_EQ(path.substr(0, 778), kept);
    // Five bytes for "C:\\x\\", counted from the front, where the cut at the end has no effect.
    EXPECT_EQ(full.get() + 5, component);
    EXPECT_TRUE(full.GuardIntact());

    Guarded<char> parent(kPathUtf8Size);
    // Succeeds although the name is cut, because the component still starts inside the kept text
    // and everything before it is complete.
    EXPECT_TRUE(ParentFolder(path.c_str(), parent.get()));
    EXPECT_STREQ("C:\\x", parent.get());
}

TEST(FilesParentLong, ComponentCutOffEntirelyIsNotFound)
{
    // 3 + 300 + 6 = 309 units, but 909 bytes. "a.txt" would start at byte 904, far behind the 777
    // that are kept (3 + 258 * 3).
    std::string path = "C:\\" + Repeat("日", 300) + "\\a.txt";
    Guarded<char> full(kPathUtf8Size);
    char* component = kSentinelPtr;
    EXPECT_EQ(309u, Utf8FullPath(path.c_str(), full.get(), &component));
    // Null and not the sentinel: the call did write the pointer, to say that no component is left
    // in the buffer.
    EXPECT_EQ(nullptr, component);
    EXPECT_EQ(777u, strlen(full.get()));

    // Not a wrong folder: the path comes back with 0, cut to the buffer
    // after its last whole character (779 bytes would end inside one).
    Guarded<char> parent(kPathUtf8Size);
    EXPECT_FALSE(ParentFolder(path.c_str(), parent.get()));
    EXPECT_EQ(path.substr(0, 777), parent.get());
    EXPECT_TRUE(parent.GuardIntact());
}

// --- Utf8FullPath ----------------------------------------------------------------------

TEST(FilesFullPath, ResultInUnitsAndComponentInBytes)
{
    Guarded<char> out(kPathUtf8Size);
    char* component = kSentinelPtr;
    // 3 + 2 + 1 + 5 = 11 units, while the component starts at byte 3 + 6 + 1 = 10, as each of the
    // two Japanese characters takes three bytes.
    EXPECT_EQ(11u, Utf8FullPath("C:\\日本\\a.txt", out.get(), &component));
    EXPECT_STREQ("C:\\日本\\a.txt", out.get());
    EXPECT_EQ(out.get() + 10, component);
    EXPECT_TRUE(out.GuardIntact());

    // Set again so that the null seen below must come from this call.
    component = kSentinelPtr;
    EXPECT_EQ(7u, Utf8FullPath("C:\\dir\\", out.get(), &component));
    EXPECT_STREQ("C:\\dir\\", out.get());
    EXPECT_EQ(nullptr, component);

    std::string expected = CurrentFolder() + "\\ファイル.txt";
    EXPECT_EQ(vt::Widen(expected).size(), Utf8FullPath("ファイル.txt", out.get(), &component));
    EXPECT_EQ(expected, out.get());
    EXPECT_STREQ("ファイル.txt", component);
}

TEST(FilesFullPath, TooLongLeavesOutUntouched)
{
    // Follows GetFullPathNameW: the length without the terminator when the path fits, the size
    // with it when it does not. 780 itself never comes back for these lengths, and a larger result
    // means that nothing was written.
    const struct {
        int units; // length of the full path
        DWORD result;
        bool fits;
    } cases[] = {
        {779, 779, true},  // the most that fits 780 units with the terminator
        {780, 781, false}, // the size needed, terminator included
        {803, 804, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        // The root takes three of the units; the rest is one long name.
        std::string path = "C:\\" + std::string(c.units - 3, 'a');
        Guarded<char> out(kPathUtf8Size);
        char* component = kSentinelPtr;
        EXPECT_EQ(c.result, Utf8FullPath(path.c_str(), out.get(), &component));
        if (c.fits) {
            EXPECT_EQ(path, out.get());
            EXPECT_EQ(out.get() + 3, component);
            EXPECT_TRUE(out.GuardIntact());
        } else {
            EXPECT_TRUE(out.Untouched());
            // The caller's pointer is left alone together with the buffer, so it may be used only
            // after the result has been checked.
            EXPECT_EQ(kSentinelPtr, component);
        }
    }
}

TEST(FilesNullPath, EveryOperationFailsTheUsualWay)
{
    // Null has to come back as each function's ordinary failure value, so that callers need no
    // separate check for it.
    Guarded<char> out(kPathUtf8Size);
    char* component = kSentinelPtr;
    EXPECT_EQ(0u, Utf8FullPath(nullptr, out.get(), &component));
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(kSentinelPtr, component);

    EXPECT_FALSE(Utf8DeleteFile(nullptr));
    EXPECT_FALSE(Utf8CreateFolder(nullptr));
    EXPECT_FALSE(Utf8RemoveFolder(nullptr));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Utf8FileAttributes(nullptr));
    // Empty text fails like null and is not taken for the current folder.
    EXPECT_FALSE(Utf8CreateFolder(""));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Utf8FileAttributes(""));
}

// --- Search ----------------------------------------------------------------------------------

void ExpectSameEntry(const WIN32_FIND_DATAW& w, const Utf8FindData& u)
{
    EXPECT_EQ(w.dwFileAttributes, u.dwFileAttributes);
    // ".." is the folder that every test's folder lives in: tests running
    // alongside change its times between the two searches.
    if (wcscmp(w.cFileName, L"..") != 0) {
        EXPECT_EQ(vt::AsUint64(w.ftCreationTime), vt::AsUint64(u.ftCreationTime));
        EXPECT_EQ(vt::AsUint64(w.ftLastAccessTime), vt::AsUint64(u.ftLastAccessTime));
        EXPECT_EQ(vt::AsUint64(w.ftLastWriteTime), vt::AsUint64(u.ftLastWriteTime));
    }
    EXPECT_EQ(w.nFileSizeHigh, u.nFileSizeHigh);
    EXPECT_EQ(w.nFileSizeLow, u.nFileSizeLow);
    EXPECT_EQ(w.dwReserved0, u.dwReserved0);
    EXPECT_EQ(w.dwReserved1, u.dwReserved1);
    // The names are the only fields that differ in form, so the platform's are narrowed before
    // comparing; the others must match as they are.
    EXPECT_EQ(vt::Narrow(w.cFileName), u.cFileName);
    EXPECT_EQ(vt::Narrow(w.cAlternateFileName), u.cAlternateFileName);
}

TEST(FilesFind, NamesComeBackAsUtf8WithThePlatformsFields)
{
    vt::TestFolder folder(L"files-find");
    ASSERT_TRUE(vt::WriteBytes(folder / L"日本語 ファイル.txt", "hello"));
    // 70000 is more than 16 bits can hold, so a size cut to a short would show.
    ASSERT_TRUE(vt::WriteBytes(folder / L"\U0001D11E clef.bin", std::string(70000, 'c')));
    ASSERT_TRUE(CreateDirectoryW((folder / L"新しい フォルダ").c_str(), nullptr));
    // A fixed time, low half first, that cannot be mistaken for the moment the test wrote the
    // file.
    FILETIME old = {0x12345678, 0x01D00000};
    ASSERT_TRUE(vt::SetLastWriteTime(folder / L"日本語 ファイル.txt", old));

    std::string pattern = folder.Utf8() + "\\*";
    WIN32_FIND_DATAW w;
    Utf8FindData u;
    // The platform's own search runs in step with the one under test, and each pair of entries is
    // compared. This relies on both listing the folder in the same order, so nothing may be added
    // to it during the loop.
    TFindHandle ws(FindFirstFileW(vt::Widen(pattern).c_str(), &w));
    ASSERT_TRUE(ws.Valid());
    TFindHandle us = Utf8FindFirst(pattern.c_str(), &u);
    ASSERT_TRUE(us.Valid());
    std::set<std::string> names;
    for (;;) {
        ExpectSameEntry(w, u);
        names.insert(u.cFileName);
        BOOL wnext = FindNextFileW(ws.Get(), &w);
        // Wipes the previous entry, so that a field the next call forgets cannot pass with its old
        // value, and so that the end of the search can be seen to write nothing.
        memset(&u, kGuardByte, sizeof u);
        BOOL unext = Utf8FindNext(us.Get(), &u);
        // Stops the test at once: if only one search had ended, the loop would go on comparing
        // records that do not belong together.
        ASSERT_EQ(wnext != 0, unext != 0);
        if (!unext) {
            // The error is that of Utf8FindNext, which ran after the platform's call; the helper
            // has to pass it on.
            EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&u);
            for (size_t i = 0; i < sizeof u; i++)
                ASSERT_EQ(kGuardByte, bytes[i]) << "end of search wrote the record at " << i;
            break;
        }
    }
    // A set, because the order in which a folder is listed is not part of what is tested.
    EXPECT_EQ((std::set<std::string>{".", "..", "日本語 ファイル.txt", "\xF0\x9D\x84\x9E clef.bin",
                                     "新しい フォルダ"}),
              names);

    // A non-ASCII pattern finds the one file, with its size and time.
    memset(&u, kGuardByte, sizeof u);
    us = Utf8FindFirst((folder.Utf8() + "\\日本語*").c_str(), &u);
    ASSERT_TRUE(us.Valid());
    EXPECT_STREQ("日本語 ファイル.txt", u.cFileName);
    EXPECT_EQ(5u, u.nFileSizeLow);
    EXPECT_EQ(vt::AsUint64(old), vt::AsUint64(u.ftLastWriteTime));
    // The pattern matches one entry, so the second step already ends the search.
    EXPECT_FALSE(Utf8FindNext(us.Get(), &u));
}

TEST(FilesFind, FailuresLeaveTheRecordUntouched)
{
    vt::TestFolder folder(L"files-find-none");
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not compile.
    for (const char* pattern : {static_cast<const char*>(nullptr), "", "C:\\no such folder 日本\\*"}) {
        SCOPED_TRACE(pattern ? pattern : "(null)");
        Utf8FindData u;
        memset(&u, kGuardByte, sizeof u);
        EXPECT_FALSE(Utf8FindFirst(pattern, &u).Valid());
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&u);
        for (size_t i = 0; i < sizeof u; i++)
            ASSERT_EQ(kGuardByte, bytes[i]) << i;
    }
    // Here the folder exists and only the match is missing; that too must give an invalid handle.
    Utf8FindData u;
    EXPECT_FALSE(Utf8FindFirst((folder.Utf8() + "\\*.none").c_str(), &u).Valid());
}

// --- Create, remove, delete, attributes --------------------------------------------------

TEST(FilesOps, FoldersAndFilesWithNonAsciiNamesAndBlanks)
{
    vt::TestFolder base(L"files-ops");
    // The second name has two blanks in a row, which must reach the disk unchanged.
    for (const char* name : {"新しい フォルダ 1", "\xF0\x9D\x84\x9E two  blanks", "plain"}) {
        SCOPED_TRACE(name);
        std::string dir = base.Utf8() + "\\" + name;
        std::wstring wdir = vt::Widen(dir);
        ASSERT_TRUE(Utf8CreateFolder(dir.c_str()));
        DWORD attributes = Utf8FileAttributes(dir.c_str());
        EXPECT_EQ(GetFileAttributesW(wdir.c_str()), attributes);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_FALSE(Utf8CreateFolder(dir.c_str()));
        // The platform's error code must survive whatever the helper does after the call, since
        // callers tell "already there" from real failures by it.
        EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());

        std::string file = dir + "\\日本 語.txt";
        ASSERT_TRUE(vt::WriteBytes(vt::Widen(file), "x"));
        attributes = Utf8FileAttributes(file.c_str());
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes);
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY);
        // The file inside makes this fail. It has to be deleted before the folder can be removed
        // further down.
        EXPECT_FALSE(Utf8RemoveFolder(dir.c_str())); // not empty
        EXPECT_TRUE(vt::Exists(wdir));
        EXPECT_FALSE(Utf8DeleteFile(dir.c_str()));   // a folder is no file

        EXPECT_TRUE(Utf8DeleteFile(file.c_str()));
        EXPECT_FALSE(vt::Exists(vt::Widen(file)));
        EXPECT_FALSE(Utf8DeleteFile(file.c_str()));
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

        EXPECT_TRUE(Utf8RemoveFolder(dir.c_str()));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Utf8FileAttributes(dir.c_str()));
        EXPECT_FALSE(Utf8RemoveFolder(dir.c_str()));
    }
}

TEST(FilesOps, CreateFolderMakesOneLevelOnly)
{
    vt::TestFolder base(L"files-levels");
    // The first of the two levels does not exist, so the second cannot be made, and the failed
    // call must not leave the first behind.
    std::string nested = base.Utf8() + "\\無い\\下";
    EXPECT_FALSE(Utf8CreateFolder(nested.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_FALSE(vt::Exists(base / L"無い"));
}

// --- Every level of a folder ------------------------------------------------------------

// The byte offsets that made marks.
std::vector<int> MarkedOffsets(Guarded<char>& made)
{
    std::vector<int> marked;
    for (int i = 0; i < kPathUtf8Size; i++) {
        EXPECT_TRUE(made[i] == 0 || made[i] == 1) << i;
        if (made[i])
            marked.push_back(i);
    }
    return marked;
}

// Each missing level is made and marked where it ends; a level that stood
// before is neither marked nor removed afterwards, the levels made go again
// deepest first, and the folder the test started from stays.
TEST(FilesFolders, EveryMissingLevelIsMadeMarkedAndTakenAwayAgain)
{
    struct Case {
        const char* label;
        std::string prefix; // before the test's folder
        std::string below;  // after it
        std::vector<std::string> existing; // made beforehand, below the test's folder
        std::vector<std::string> made;     // the levels marked, as the start of below
    } cases[] = {
        {"three missing levels", "", "\\無い\\下 の\\Velto", {}, {"\\無い", "\\無い\\下 の", "\\無い\\下 の\\Velto"}},
        {"the first exists", "", "\\有る\\新\\Velto", {"\\有る"}, {"\\有る\\新", "\\有る\\新\\Velto"}},
        {"slashes, a doubled and a final separator", "", "/a//b\\c\\", {}, {"/a", "/a//b", "/a//b\\c"}},
        {"the folder itself exists", "", "\\x", {"\\x"}, {}},
        {"behind \\\\?\\", "\\\\?\\", "\\q\\r", {}, {"\\q", "\\q\\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vt::TestFolder base(L"files-levels");
        for (const std::string& level : c.existing)
            ASSERT_TRUE(CreateDirectoryW((base.Path() + vt::Widen(level)).c_str(), nullptr));
        const std::string head = c.prefix + base.Utf8();
        const std::string folder = head + c.below;
        Guarded<char> made(kPathUtf8Size);
        Utf8CreateFolders(folder.c_str(), made.get());
        EXPECT_TRUE(made.GuardIntact());
        DWORD attributes = GetFileAttributesW(vt::Widen(folder).c_str());
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
        std::vector<int> expected;
        for (const std::string& level : c.made)
            expected.push_back(static_cast<int>(head.size() + level.size()));
        EXPECT_EQ(expected, MarkedOffsets(made));

        Utf8RemoveMadeFolders(folder.c_str(), made.get());
        for (const std::string& level : c.made)
            EXPECT_FALSE(vt::Exists(base.Path() + vt::Widen(level))) << level;
        for (const std::string& level : c.existing)
            EXPECT_TRUE(vt::Exists(base.Path() + vt::Widen(level))) << level;
        EXPECT_TRUE(vt::Exists(base.Path()));
    }
}

// A level that cannot be made (below a file) leaves nothing made; a folder
// too long for a path is not touched at all, its first levels included; a
// made level that is no longer empty stays.
TEST(FilesFolders, WhatCannotStandIsNotMadeAndWhatHoldsFilesStays)
{
    vt::TestFolder base(L"files-levels-fail");
    ASSERT_TRUE(vt::WriteBytes(base / L"file", "x"));
    std::string tooLong = base.Utf8();
    while (tooLong.size() < static_cast<size_t>(kPathUtf8Size))
        tooLong += "\\" + std::string(100, 'l');
    for (const std::string& folder : {base.Utf8() + "\\file\\a\\b", tooLong}) {
        Guarded<char> made(kPathUtf8Size);
        Utf8CreateFolders(folder.c_str(), made.get());
        EXPECT_EQ(std::vector<int>{}, MarkedOffsets(made));
        EXPECT_TRUE(made.GuardIntact());
    }
    EXPECT_FALSE(vt::Exists(base / std::wstring(100, L'l')));
    std::string content;
    EXPECT_TRUE(vt::ReadBytes(base / L"file", &content) && content == "x");

    const std::string folder = base.Utf8() + "\\kept\\inner";
    Guarded<char> made(kPathUtf8Size);
    Utf8CreateFolders(folder.c_str(), made.get());
    ASSERT_TRUE(vt::WriteBytes(base / L"kept\\inner\\user.txt", "y"));
    Utf8RemoveMadeFolders(folder.c_str(), made.get());
    EXPECT_TRUE(vt::Exists(base / L"kept\\inner\\user.txt"));
}

// Which levels are asked for: a drive root or a share (\\server\share, also
// behind \\?\UNC\) is never one, an empty level is not asked twice, and a
// slash is asked as a backslash.  The platform's answer is played here, as a
// refusal: a share cannot be shown under this system, and nothing is made on
// the drive.
std::vector<std::string>& AskedLevels()
{
    static std::vector<std::string> asked;
    return asked;
}

BOOL WINAPI RefuseFolder(const wchar_t* path, SECURITY_ATTRIBUTES*)
{
    AskedLevels().push_back(vt::Narrow(path));
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST(FilesFolders, TheRootIsNeverMade)
{
    struct Case {
        const char* folder;
        std::vector<std::string> asked;
    } cases[] = {
        {"C:\\a\\b", {"C:\\a", "C:\\a\\b"}},
        {"C:\\", {}},
        {"C:", {}},
        {"C:/a/", {"C:\\a"}}, // asked with backslashes
        {"\\\\srv\\share\\a\\b", {"\\\\srv\\share\\a", "\\\\srv\\share\\a\\b"}},
        {"\\\\srv\\share\\", {}},
        {"//srv/share/a", {"\\\\srv\\share\\a"}},
        {"\\\\?\\C:\\a\\b", {"\\\\?\\C:\\a", "\\\\?\\C:\\a\\b"}},
        {"\\\\?\\C:\\", {}},
        {"\\\\.\\C:\\a", {"\\\\.\\C:\\a"}},
        {"\\\\?\\UNC\\srv\\share\\a", {"\\\\?\\UNC\\srv\\share\\a"}},
        {"\\\\?\\unc\\srv\\share", {}},
        {"\\a\\b", {"\\a", "\\a\\b"}},
        {"rel\\b", {"rel", "rel\\b"}},
        {"", {}},
    };
    vt::ImportHook hook("kernel32.dll", "CreateDirectoryW", reinterpret_cast<void*>(&RefuseFolder));
    ASSERT_NE(nullptr, hook.Real());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        AskedLevels().clear();
        Guarded<char> made(kPathUtf8Size);
        Utf8CreateFolders(c.folder, made.get());
        EXPECT_EQ(c.asked, AskedLevels());
        EXPECT_EQ(std::vector<int>{}, MarkedOffsets(made));
    }
}

// --- Special folder and module path ---------------------------------------------------------

TEST(FilesShell, LocalAppDataFolder)
{
    // Asked of the platform at run time, because the folder depends on the user running the tests.
    // FALSE means that the folder is not created if it is missing.
    wchar_t expected[MAX_PATH + 1];
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, expected, CSIDL_LOCAL_APPDATA, FALSE));
    Guarded<char> out(kPathUtf8Size);
    // Compared with TRUE itself, so another nonzero value would fail.
    EXPECT_EQ(TRUE, Utf8SpecialFolder(CSIDL_LOCAL_APPDATA, out.get()));
    EXPECT_EQ(vt::Narrow(expected), out.get());
    EXPECT_TRUE(out.GuardIntact());

    Guarded<char> none(kPathUtf8Size);
    EXPECT_EQ(FALSE, Utf8SpecialFolder(0xFF, none.get())); // no such folder
    EXPECT_TRUE(none.Untouched());
}

TEST(FilesShell, ModulePath)
{
    wchar_t expected[1024];
    DWORD n = GetModuleFileNameW(nullptr, expected, 1024);
    ASSERT_GT(n, 0u);
    Guarded<char> out(kPathUtf8Size);
    EXPECT_EQ(n, Utf8ModulePath(out.get()));
    std::string path = out.get();
    EXPECT_EQ(vt::Narrow(expected), path);
    EXPECT_EQ("\\files_tests.exe", path.substr(path.size() - 16));
    EXPECT_TRUE(out.GuardIntact());
}

} // namespace
