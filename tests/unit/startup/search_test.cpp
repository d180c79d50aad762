// Narrowing the library search: afterwards a DLL next to the program (and in
// the current folder) is no longer found by its bare name, and the current
// folder is the program's own.  A program of its own, as the narrowing holds
// for the rest of the process.
#include <gtest/gtest.h>

#include <string>

#include "startup.h"
#include "testlib.h"

namespace {

std::wstring ProgramFolder()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.rfind(L'\\'));
}

std::wstring CurrentFolder()
{
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    std::wstring path = current;
    if (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// The build puts vtprobe1.dll and vtprobe2.dll next to this program.
constexpr wchar_t kBefore[] = L"vtprobe1.dll";
constexpr wchar_t kAfter[] = L"vtprobe2.dll";

TEST(NarrowLibrarySearch, TakesTheProgramAndCurrentFolderOutOfTheSearch)
{
    const std::wstring afterPath = ProgramFolder() + L"\\" + kAfter;
    ASSERT_NE(GetFileAttributesW(afterPath.c_str()), INVALID_FILE_ATTRIBUTES);
    vt::TestFolder elsewhere(L"startup-search");
    ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.Path().c_str()));

    // Before: found by its bare name in the program's folder (so the check
    // below can fail).
    HMODULE found = LoadLibraryW(kBefore);
    EXPECT_NE(found, nullptr) << GetLastError();
    if (found)
        FreeLibrary(found);

    NarrowLibrarySearch();

    EXPECT_EQ(_wcsicmp(CurrentFolder().c_str(), ProgramFolder().c_str()), 0)
        << vt::Narrow(CurrentFolder()) << " is not " << vt::Narrow(ProgramFolder());
    SetLastError(0);
    HMODULE bare = LoadLibraryW(kAfter);
    EXPECT_EQ(bare, nullptr) << "loaded from the program's folder";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    if (bare)
        FreeLibrary(bare);
    // By its full path it still loads, and system DLLs by their names.
    HMODULE full = LoadLibraryW(afterPath.c_str());
    EXPECT_NE(full, nullptr) << GetLastError();
    if (full)
        FreeLibrary(full);
    HMODULE system = LoadLibraryW(L"version.dll");
    EXPECT_NE(system, nullptr) << GetLastError();
    if (system)
        FreeLibrary(system);

    // Leave the folder before it is removed.
    SetCurrentDirectoryW(ProgramFolder().c_str());
}

} // namespace
