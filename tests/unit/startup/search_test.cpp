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

// A copy of a real DLL next to the test program, removed again at the end.
struct ProbeDll {
    explicit ProbeDll(const std::wstring& name)
        : bare(name + L"-" + std::to_wstring(GetCurrentProcessId()) + L".dll"), path(ProgramFolder() + L"\\" + bare)
    {
        copied = CopyFileW(VELTO_SAMPLE_PAYLOAD_W L"\\vttoast.dll", path.c_str(), FALSE);
    }
    ~ProbeDll() { DeleteFileW(path.c_str()); }
    std::wstring bare;
    std::wstring path;
    bool copied;
};

TEST(NarrowLibrarySearch, TakesTheProgramAndCurrentFolderOutOfTheSearch)
{
    ProbeDll before(L"vtprobe-before");
    ProbeDll after(L"vtprobe-after");
    ASSERT_TRUE(before.copied && after.copied) << GetLastError();
    vt::TestFolder elsewhere(L"startup-search");
    ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.Path().c_str()));

    // Before: found by its bare name in the program's folder (so the check
    // below can fail).
    HMODULE found = LoadLibraryW(before.bare.c_str());
    EXPECT_NE(found, nullptr) << GetLastError();
    if (found)
        FreeLibrary(found);

    NarrowLibrarySearch();

    EXPECT_EQ(_wcsicmp(CurrentFolder().c_str(), ProgramFolder().c_str()), 0)
        << vt::Narrow(CurrentFolder()) << " is not " << vt::Narrow(ProgramFolder());
    SetLastError(0);
    HMODULE bare = LoadLibraryW(after.bare.c_str());
    EXPECT_EQ(bare, nullptr) << "loaded from the program's folder";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    if (bare)
        FreeLibrary(bare);
    // By its full path it still loads, and system DLLs by their names.
    HMODULE full = LoadLibraryW(after.path.c_str());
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
