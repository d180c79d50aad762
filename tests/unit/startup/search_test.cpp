// Narrowing the library search: afterwards a DLL next to the program (and in
// the current folder) is no longer found by its bare name, and the current
// folder is the program's own; where the search cannot be restricted, the
// libraries that could be planted are loaded from the system folder first.
// A program of its own, as the narrowing holds for the rest of the process
// (CTest runs each test in a process of its own).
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

    EXPECT_TRUE(NarrowLibrarySearch(FindSetDefaultDllDirectories()));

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

std::wstring SystemPath(const wchar_t* name)
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\" + name;
}

std::wstring ModulePath(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

BOOL WINAPI RefusingSetDefault(DWORD)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

struct SearchCase {
    const char* name;
    SetDefaultDllDirectoriesFn setDefault;
    bool restricted;
};

class NarrowingWith : public ::testing::TestWithParam<SearchCase> {};

// Wine has urlmon but none of the other three preloads, which are skipped.
TEST_P(NarrowingWith, PreloadsFromTheSystemFolderOnlyWhenTheSearchIsNotRestricted)
{
    const SearchCase& c = GetParam();
    ASSERT_NE(nullptr, FindSetDefaultDllDirectories()) << "Wine has SetDefaultDllDirectories";
    ASSERT_EQ(nullptr, GetModuleHandleW(L"urlmon.dll")) << "loaded before the narrowing";

    EXPECT_EQ(c.restricted, NarrowLibrarySearch(c.setDefault));

    HMODULE urlmon = GetModuleHandleW(L"urlmon.dll");
    if (c.restricted) {
        EXPECT_EQ(nullptr, urlmon);
    } else {
        ASSERT_NE(nullptr, urlmon);
        EXPECT_EQ(_wcsicmp(SystemPath(L"urlmon.dll").c_str(), ModulePath(urlmon).c_str()), 0)
            << vt::Narrow(ModulePath(urlmon));
    }
    EXPECT_EQ(_wcsicmp(CurrentFolder().c_str(), ProgramFolder().c_str()), 0) << vt::Narrow(CurrentFolder());
}

INSTANTIATE_TEST_SUITE_P(Search, NarrowingWith,
                         ::testing::Values(SearchCase{"TheSystemsCall", FindSetDefaultDllDirectories(), true},
                                           SearchCase{"NoSuchCall", nullptr, false},
                                           SearchCase{"AFailingCall", RefusingSetDefault, false}),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// By the full path into the system folder, never by the bare name: a DLL of
// that name beside the program or in the current folder is not taken.
TEST(LoadSystemLibrary, LoadsOnlyFromTheSystemFolder)
{
    HMODULE version = LoadSystemLibrary(L"version.dll");
    ASSERT_NE(nullptr, version) << GetLastError();
    EXPECT_EQ(_wcsicmp(SystemPath(L"version.dll").c_str(), ModulePath(version).c_str()), 0)
        << vt::Narrow(ModulePath(version));
    FreeLibrary(version);

    ASSERT_TRUE(SetCurrentDirectoryW(ProgramFolder().c_str()));
    EXPECT_EQ(nullptr, LoadSystemLibrary(kBefore)) << "taken from beside the program";
    EXPECT_EQ(nullptr, LoadSystemLibrary(L"cryptbase.dll")) << "Wine has no cryptbase";
}

} // namespace
