// The handle owners against real files, searches, modules and processes:
// each closes once, hands over on a move, and Reset closes the old handle.
#include "handles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "testlib.h"

namespace {

// Share mode 0 is what HeldElsewhere relies on: while this handle is open, a second open of the
// same path fails with ERROR_SHARING_VIOLATION. OPEN_ALWAYS creates a missing file, so one call
// serves both for making the file and for probing it.
HANDLE OpenExclusive(const std::wstring& path)
{
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether anyone still holds the file open without sharing.
bool HeldElsewhere(const std::wstring& path)
{
    // The probe asks for the same exclusive access as the owner, so it succeeds when no other
    // handle is open. It has to be closed again at once, or the probe itself would keep the file
    // held for the next check.
    HANDLE probe = OpenExclusive(path);
    if (probe == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(probe);
    return false;
}

// The answer is about the handle's value, and the system may give a closed value out again. Ask
// before anything else opens a handle.
bool IsOpenHandle(HANDLE h)
{
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}

TEST(Handles, FileIsClosedWhenItsOwnerGoesAndMovesWithIt)
{
    vt::TestFolder folder(L"handles-file");
    std::wstring path = folder / L"f.bin";
    {
        TFileHandle file(OpenExclusive(path));
        ASSERT_TRUE(file.Valid());
        EXPECT_TRUE(HeldElsewhere(path));

        // From here three holders come to share the scope, but the handle passes from file to
        // moved to assigned, so just one of them has something to close at the closing brace.
        TFileHandle moved(std::move(file));
        EXPECT_FALSE(file.Valid()) << "the source of a move is empty";
        EXPECT_EQ(INVALID_HANDLE_VALUE, file.Get());
        EXPECT_TRUE(moved.Valid());
        EXPECT_TRUE(HeldElsewhere(path)) << "moving closed the file";

        TFileHandle assigned;
        assigned = std::move(moved);
        EXPECT_FALSE(moved.Valid());
        EXPECT_TRUE(HeldElsewhere(path));
    }
    EXPECT_FALSE(HeldElsewhere(path)) << "the owner's end did not close the file";

    // Reset closes the old handle and takes the new one; Release closes nothing.
    TFileHandle file(OpenExclusive(path));
    HANDLE first = file.Get();
    // The argument is evaluated first, so g.bin is opened while the old handle is still open and
    // cannot get the same value. That makes the next check on first meaningful.
    file.Reset(OpenExclusive(folder / L"g.bin"));
    EXPECT_FALSE(IsOpenHandle(first));
    EXPECT_FALSE(HeldElsewhere(path));
    // Ownership passes to the test here, which is why second is closed by hand below.
    HANDLE second = file.Release();
    EXPECT_FALSE(file.Valid());
    EXPECT_TRUE(IsOpenHandle(second));
    CloseHandle(second);
    // An empty holder (a failed open) closes nothing on reset or at its end.
    TFileHandle failed(CreateFileW((folder / L"missing\\x").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
    EXPECT_FALSE(failed.Valid());
    EXPECT_FALSE(static_cast<bool>(failed));
    failed.Reset();
}

TEST(Handles, SearchIsEndedByItsOwner)
{
    vt::TestFolder folder(L"handles-find");
    ASSERT_TRUE(vt::WriteBytes(folder / L"a.txt", "a"));
    ASSERT_TRUE(vt::WriteBytes(folder / L"b.txt", "b"));
    WIN32_FIND_DATAW found;
    // A plain copy of the handle, kept outside the scope so that the search can be asked about
    // after its owner has gone.
    HANDLE raw;
    {
        // Two files match: this call returns one, and the other is left for FindNextFileW after
        // the move. With a single file that call would fail even on an open search.
        TFindHandle search(FindFirstFileW((folder / L"*.txt").c_str(), &found));
        ASSERT_TRUE(search.Valid());
        raw = search.Get();
        TFindHandle moved(std::move(search));
        EXPECT_FALSE(search.Valid());
        EXPECT_TRUE(FindNextFileW(moved.Get(), &found)) << "the move ended the search";
    }
    SetLastError(0);
    EXPECT_FALSE(FindNextFileW(raw, &found)) << "the search still runs after its owner went";
}

TEST(Handles, ModuleIsFreedByItsOwner)
{
    const wchar_t* name = L"msimg32.dll"; // a system library these tests load nowhere else
    // The final check needs the module's load count to fall to zero, which it cannot do if
    // something else in the process holds a reference.
    if (GetModuleHandleW(name))
        GTEST_SKIP() << "msimg32 is loaded already";
    {
        TModuleHandle module(LoadLibraryW(name));
        ASSERT_TRUE(module.Valid());
        // GetModuleHandleW adds no reference, so asking does not keep the module loaded.
        EXPECT_EQ(module.Get(), GetModuleHandleW(name));
        TModuleHandle moved;
        moved = std::move(module);
        EXPECT_FALSE(module.Valid());
        EXPECT_NE(nullptr, GetModuleHandleW(name)) << "the move freed the module";
    }
    EXPECT_EQ(nullptr, GetModuleHandleW(name)) << "the module stayed loaded";
}

TEST(Handles, ProcessOwnerClosesBothHandles)
{
    // holdfile without its arguments ends at once with exit code 2.
    std::wstring command = L"\"" VELTO_TEST_BIN_W L"\\holdfile.exe\"";
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    HANDLE process;
    HANDLE thread;
    {
        TProcessHandles child;
        // CreateProcessW may write into its command line, so it gets the string's own writable
        // buffer and not a literal.
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                                   child.Out()));
        process = child.Process();
        thread = child.Thread();
        EXPECT_NE(0u, child.ProcessId());
        TProcessHandles moved(std::move(child));
        EXPECT_EQ(nullptr, child.Process());
        EXPECT_EQ(nullptr, child.Thread());
        // The wait also shows that the moved handle still works, and its limit of 20 seconds keeps
        // a hung child from blocking the run.
        ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(moved.Process(), 20000));
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(moved.Process(), &code));
        EXPECT_EQ(2u, code) << "the child did not run";
        // A thread handle stays open after its thread has ended, until it is closed. So the handle
        // is still open here, and the checks after the scope see the owner's close.
        EXPECT_TRUE(IsOpenHandle(thread));
    }
    EXPECT_FALSE(IsOpenHandle(process));
    EXPECT_FALSE(IsOpenHandle(thread));
}

// A COM object that counts its references.
class Counted : public IUnknown {
public:
    ULONG refs = 1; // the creator's reference
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Nothing is deleted at zero, because the object lives on the test's stack. The count can
    // therefore be read after the last release and set again.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(Handles, ComPointerKeepsTheReferenceCountRight)
{
    Counted object;
    {
        TComPtr<IUnknown> first(&object); // adopts the creator's reference
        EXPECT_EQ(1u, object.refs);
        {
            // The copy takes the count from 1 to 2. The move then passes that second reference on,
            // so at the end of the scope moved releases it and the empty copy releases nothing.
            TComPtr<IUnknown> copy(first);
            EXPECT_EQ(2u, object.refs);
            TComPtr<IUnknown> moved(std::move(copy));
            EXPECT_EQ(2u, object.refs) << "a move adds no reference";
            EXPECT_FALSE(static_cast<bool>(copy));
            moved = moved; // a self-assignment keeps the one reference
            EXPECT_EQ(2u, object.refs);
        }
        EXPECT_EQ(1u, object.refs);

        TComPtr<IUnknown> queried;
        // QueryInterface adds the reference that queried then owns, taking the count from 1 to 2.
        ASSERT_EQ(S_OK, first->QueryInterface(IID_IUnknown, queried.OutVoid()));
        EXPECT_EQ(2u, object.refs);
        queried.Out(); // giving the slot out again releases what it held
        EXPECT_EQ(1u, object.refs);
        EXPECT_EQ(nullptr, queried.Get());
    }
    EXPECT_EQ(0u, object.refs) << "the last owner did not release";

    // The count stands at 0 here, so it is set to 1 again as a new creator's reference for owner
    // to adopt.
    object.refs = 1;
    TComPtr<IUnknown> owner(&object);
    IUnknown* raw = owner.Release();
    EXPECT_EQ(&object, raw);
    EXPECT_EQ(1u, object.refs) << "Release hands the reference over";
    // Reset adopts the pointer without adding a reference, so the empty Reset that follows takes
    // the count from 1 to 0.
    owner.Reset(raw);
    owner.Reset();
    EXPECT_EQ(0u, object.refs);
}

} // namespace
