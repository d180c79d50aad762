// TRegKeyStack against Wine's registry.  Every test works below its own key
// HKCU\Software\VeltoTests\<test>-<pid> (or a company key of its own for
// OpenProductKey) and removes it again; the product's own key is never touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <aclapi.h>

#include "guarded.h"
#include "regkey.h"
#include "testlib.h"

namespace {
using vt::Widen;
// Put into the int before each ReadInt so that bytes the read leaves alone can be recognised. In
// memory it is ef be ad de; a two-byte value 0x1234 replaces the first two bytes and leaves
// 0xdead1234.
constexpr int kSentinel = static_cast<int>(0xdeadbeef);

// A raw value as the registry holds it.
struct RawValue {
    bool found = false;
    DWORD type = 0;
    std::string data;
};

// Reads through the Win32 calls alone, so what TRegKeyStack wrote is checked without its own read
// code. A missing key and a missing value both come back with found false; a null name asks for
// the key's default value.
RawValue Query(HKEY root, const std::wstring& path, const wchar_t* name)
{
    RawValue v;
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    DWORD bytes = 0;
    // The first call has no buffer and only yields the size in bytes; the second fills a string of
    // that size. The data keeps a stored terminator, so an empty REG_SZ is two bytes long, not
    // zero.
    if (RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &bytes) == ERROR_SUCCESS) {
        v.data.resize(bytes);
        v.found = RegQueryValueExW(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(v.data.data()), &bytes)
                  == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return v;
}

// Any failure to open for reading counts as absent, not just a missing key.
bool KeyExists(HKEY root, const std::wstring& path)
{
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Asks for no information at all: only the status matters, which is an error once the handle has
// been closed. Windows may give a closed handle's number out again, so ask before opening further
// keys.
bool IsOpenHandle(HKEY key)
{
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
}

// Gives each test an empty key of its own. SetUp creates it but leaves it closed; a test then
// reaches it either through a TRegKeyStack by way of Open, or behind the stack's back with Set,
// SetText and Query.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        relative = std::string(info->name()) + "-" + std::to_string(GetCurrentProcessId());
        path = L"Software\\VeltoTests\\" + Widen(relative);
        // Process ids come round again, so a run that ended early may have left a key of the same
        // name. Its values would make a test for absent ones fail.
        RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    }

    // The test key, opened on the stack.
    void Open(TRegKeyStack& s)
    {
        ASSERT_TRUE(s.PushSubKey(("Software\\VeltoTests\\" + relative).c_str(), false));
    }
    // Stores exactly the given bytes under any type, which lets a test plant text without a
    // terminator or a value of odd size. An empty sub means the test key itself, a missing subkey
    // is created, and a null name sets the default value.
    void Set(const std::wstring& sub, const wchar_t* name, DWORD type, const void* data, DWORD bytes)
    {
        HKEY key;
        std::wstring full = sub.empty() ? path : path + L"\\" + sub;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void SetText(const std::wstring& sub, const wchar_t* name, const std::wstring& text)
    {
        // Counts bytes, not characters, and includes the terminator: L"12345" is stored as 2 * (5
        // + 1) = 12 bytes.
        Set(sub, name, REG_SZ, text.c_str(), static_cast<DWORD>(2 * (text.size() + 1)));
    }

    std::string relative; // below Software\VeltoTests
    std::wstring path;    // below HKCU
};

// --- Keys -------------------------------------------------------------------------------

TEST_F(Registry, ThirtyKeysFitTheThirtyFirstDoesNot)
{
    // Declared outside the block so that the handle numbers outlive the stack and can be tested
    // after its destructor has run.
    std::vector<HKEY> handles;
    {
        TRegKeyStack s(HKEY_CURRENT_USER);
        Open(s);
        handles.push_back(s.TopKey());
        // Open already took the first of the thirty places, so the 29 keys k1 to k29 fill the
        // rest.
        for (int i = 1; i < 30; i++) {
            std::string name = "k";
            name += std::to_string(i);
            ASSERT_TRUE(s.PushSubKey(name.c_str(), true)) << i;
            handles.push_back(s.TopKey());
        }
        EXPECT_EQ(s.Depth(), 30);
        EXPECT_FALSE(s.PushSubKey("one-too-many", true));
        EXPECT_EQ(s.Depth(), 30);
        EXPECT_EQ(s.TopKey(), handles.back());
        // The failed push made no key: it never reached the registry.
        std::wstring deepest = path;
        // Each push opens below the key on top, so the keys are nested: the deepest is
        // k1\k2\...\k29 under the test key.
        for (int i = 1; i < 30; i++)
            deepest += L"\\k" + std::to_wstring(i);
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, deepest));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, deepest + L"\\one-too-many"));
        // The top key still works.
        EXPECT_TRUE(s.WriteInt("depth", 30));
        // Pushing a subkey must not close its parents, since a pop goes back to the parent's
        // handle.
        for (HKEY h : handles)
            EXPECT_TRUE(IsOpenHandle(h));
    }
    // Nothing was popped, so closing all thirty keys was left to the destructor.
    for (size_t i = 0; i < handles.size(); i++)
        EXPECT_FALSE(IsOpenHandle(handles[i])) << "key " << i << " left open by the destructor";
}

TEST_F(Registry, PopsCloseInReverseAndFailWithNothingOpen)
{
    TRegKeyStack s(HKEY_CURRENT_USER);
    EXPECT_FALSE(s.PopKey());
    Open(s);
    // One push makes two keys but takes one level. That is why a single pop below brings Depth
    // back to 1, with the test key on top again.
    ASSERT_TRUE(s.PushSubKey("a\\b", true)); // backslashes create the whole path
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path + L"\\a\\b"));
    HKEY ab = s.TopKey();
    EXPECT_TRUE(s.PopKey());
    EXPECT_FALSE(IsOpenHandle(ab));
    EXPECT_EQ(s.Depth(), 1);
    EXPECT_TRUE(IsOpenHandle(s.TopKey()));
    s.PopAllKeys();
    EXPECT_EQ(s.Depth(), 0);
    EXPECT_EQ(s.TopKey(), nullptr);
    EXPECT_FALSE(s.PopKey());
    // Emptied, the stack fills again from the root.
    Open(s);
    EXPECT_EQ(s.Depth(), 1);
}

TEST_F(Registry, OpeningAMissingKeyFailsAndLeavesTheStack)
{
    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    // The same handle must be on top after the failed push; an equal Depth alone would not show
    // that the entry was left as it was.
    HKEY top = s.TopKey();
    EXPECT_FALSE(s.PushSubKey("missing", false));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path + L"\\missing"));
    EXPECT_EQ(s.Depth(), 1);
    EXPECT_EQ(s.TopKey(), top);
    EXPECT_TRUE(s.WriteInt("still", 1));
}

// A key that grants everyone read access and nothing more: opening it
// without create falls back from full access to read access, and writes
// through it then fail.
TEST_F(Registry, OpeningAReadOnlyKeyFallsBackToReadAccess)
{
    std::wstring sub = path + L"\\readOnly";
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    // The rest of the structure has to be zero: only the access, the mode and the trustee are
    // filled in here.
    EXPLICIT_ACCESSW read = {};
    read.grfAccessPermissions = KEY_READ;
    read.grfAccessMode = SET_ACCESS;
    read.grfInheritance = NO_INHERITANCE;
    read.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    read.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID the name field carries a pointer to the SID, hence the cast; no text is
    // read from it.
    read.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL acl = nullptr;
    // With no old list to merge into, the new list holds the one read entry and nothing else, so
    // even the key's creator gets no write access from it.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetEntriesInAclW(1, &read, nullptr, &acl));
    // Protected: nothing inherited from the parent grants more.
    DWORD set = SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr);
    // SetSecurityInfo has applied the list by now, so list, SID and handle are released before its
    // result is asserted; a failing assertion leaves the test at once.
    LocalFree(acl);
    FreeSid(everyone);
    RegCloseKey(key);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), set);
    // Whether access lists are enforced depends on the system under test. If full access is still
    // granted, the fallback would never be taken and the write below would succeed, so the test
    // has nothing to check.
    HKEY probe;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_ALL_ACCESS, &probe) == ERROR_SUCCESS) {
        RegCloseKey(probe);
        GTEST_SKIP() << "the registry grants full access despite the key's access list";
    }

    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    ASSERT_TRUE(s.PushSubKey("readOnly", false)) << "no fallback to read access";
    EXPECT_EQ(s.Depth(), 2);
    // The push alone does not prove the fallback, so both directions are tried: the value is
    // absent and has no subkey to stand in for it, and the write has to be refused.
    int n = 0;
    EXPECT_FALSE(s.ReadInt("absent", &n)) << "reads work, the value is just not there";
    EXPECT_FALSE(s.WriteInt("x", 1)) << "a write through a read-only key";
    EXPECT_FALSE(Query(HKEY_CURRENT_USER, sub, L"x").found);
    // Lets go of the read-only handle first; the access list is changed through a new handle
    // opened with WRITE_DAC, a right that the key's owner keeps whatever the list says.
    s.PopAllKeys();
    // Hand full access back so that the test key can be removed.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, WRITE_DAC, &key));
    // A null list with DACL_SECURITY_INFORMATION set means no restriction at all. That differs
    // from an empty list, which would grant nobody anything and leave TearDown unable to delete
    // the key.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
}

TEST_F(Registry, NullNameOpensTheParentOnceMore)
{
    // Opening and creating are separate cases, each with a value name of its own, so the second
    // round cannot pass on what the first one wrote.
    for (bool create : {false, true}) {
        TRegKeyStack s(HKEY_CURRENT_USER);
        Open(s);
        ASSERT_TRUE(s.PushSubKey(nullptr, create)) << create;
        EXPECT_EQ(s.Depth(), 2);
        EXPECT_NE(s.TopKey(), nullptr);
        EXPECT_TRUE(s.WriteInt(create ? "viaCreate" : "viaOpen", 5));
        // Found in the test key itself, which shows that the second level is the same key again
        // and not a child of it.
        EXPECT_TRUE(Query(HKEY_CURRENT_USER, path, create ? L"viaCreate" : L"viaOpen").found);
    }
}

// Adds a company key directly under software, since OpenProductKey takes a company and a product
// name and not a path. It lies outside the test key, so it has to be deleted separately.
class ProductKey : public Registry {
protected:
    void SetUp() override
    {
        // Has to come first: the company name is built from relative, which the base SetUp fills
        // in.
        Registry::SetUp();
        company = "VeltoTestCo-" + relative;
        companyPath = L"software\\" + Widen(company);
        RegDeleteTreeW(HKEY_CURRENT_USER, companyPath.c_str());
    }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, companyPath.c_str());
        Registry::TearDown();
    }
    std::string company;
    std::wstring companyPath;
};

TEST_F(ProductKey, IsCreatedUnderTheCurrentUserWhateverTheRoot)
{
    // A root other than the current user is chosen on purpose: with HKEY_CURRENT_USER here, the
    // switch of root could not be seen.
    TRegKeyStack s(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(s.OpenProductKey(company.c_str(), "Product"));
    EXPECT_EQ(s.Depth(), 1);
    EXPECT_TRUE(s.WriteInt("marker", 7));
    RawValue v = Query(HKEY_CURRENT_USER, companyPath + L"\\Product", L"marker");
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, companyPath));
    // The root stays switched for later pushes.
    s.PopAllKeys();
    // Opens without create, and the company key was just shown to be absent under
    // HKEY_LOCAL_MACHINE, so this can succeed only if the push starts from HKEY_CURRENT_USER.
    ASSERT_TRUE(s.PushSubKey(("software\\" + company).c_str(), false));
}

TEST_F(ProductKey, EmptyProductNameOpensTheCompanyKeyAlone)
{
    TRegKeyStack s(HKEY_CURRENT_USER);
    ASSERT_TRUE(s.OpenProductKey(company.c_str(), ""));
    EXPECT_TRUE(s.WriteText("where", "company"));
    // Looks for the value in the company key directly, not in a child of it.
    EXPECT_TRUE(Query(HKEY_CURRENT_USER, companyPath, L"where").found);
}

TEST_F(ProductKey, ClosesTheKeysAlreadyOpen)
{
    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    ASSERT_TRUE(s.PushSubKey("x", true));
    // The stack is two deep here. OpenProductKey has to drop both levels, since Depth is 1
    // afterwards and not 3.
    HKEY first = s.TopKey();
    ASSERT_TRUE(s.OpenProductKey(company.c_str(), "Product"));
    EXPECT_EQ(s.Depth(), 1);
    EXPECT_FALSE(IsOpenHandle(first));
}

// --- Integers -----------------------------------------------------------------------------

TEST_F(Registry, ReadIntTakesSmallValuesOrASubkeyDefault)
{
    const DWORD dword = 0x12345678;
    const WORD shortValue = 0x1234;
    Set(L"", L"dword", REG_DWORD, &dword, 4);
    Set(L"", L"twoBytes", REG_BINARY, &shortValue, 2);
    SetText(L"", L"digits", L"12345"); // 12 bytes: too long for an integer
    // A key may hold a value and a subkey of the same name side by side. These pairs set both, to
    // show that the subkey's default steps in when the value itself does not fit.
    SetText(L"", L"digitsWithSub", L"12345");
    SetText(L"digitsWithSub", nullptr, L"42");
    SetText(L"onlySub", nullptr, L"42");
    SetText(L"signed", nullptr, L"  -17abc");
    // Present but without a digit: the read succeeds with 0, so success tells that a text was
    // found, not that it held a number.
    SetText(L"noDigits", nullptr, L"abc");
    SetText(L"hex", nullptr, L"0x1A");    // base 10: the digit 0, then a letter
    SetText(L"octal", nullptr, L"010");   // base 10: ten, not eight
    const unsigned long long qword = 0x1122334455667788ull;
    Set(L"", L"qword", REG_QWORD, &qword, 8); // wider than the int
    Set(L"", L"qwordWithSub", REG_QWORD, &qword, 8);
    SetText(L"qwordWithSub", nullptr, L"7");

    // The type told is the value's own; a result from a subkey, or none, is REG_NONE.
    struct Case {
        const char* name;
        bool ok;
        // Compared only when ok is true; what a failed read leaves in the int is not checked.
        int value;
        DWORD type;
    } cases[] = {
        {"dword", true, 0x12345678, REG_DWORD},
        {"twoBytes", true, static_cast<int>(0xdead1234), REG_BINARY}, // upper bytes left as they were
        {"onlySub", true, 42, REG_NONE},                            // missing value, subkey's default
        {"digits", false, 0, REG_NONE},                             // too long, no subkey
        {"digitsWithSub", true, 42, REG_NONE},                      // too long, subkey's default
        {"signed", true, -17, REG_NONE},                            // blanks and sign, stops at a letter
        {"noDigits", true, 0, REG_NONE},
        {"hex", true, 0, REG_NONE},
        {"octal", true, 10, REG_NONE},
        {"qword", false, 0, REG_NONE},       // eight bytes do not fit four, and no subkey
        {"qwordWithSub", true, 7, REG_NONE}, // the subkey's default instead
        {"absent", false, 0, REG_NONE},
    };
    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded<int> out(1);
        *out.get() = kSentinel;
        // Starts as something other than REG_NONE, which is 0. A failed read therefore has to
        // write the type as well, or the comparison below would see 0x5A5A.
        DWORD type = 0x5A5A;
        EXPECT_EQ(s.ReadInt(c.name, out.get(), &type), c.ok);
        EXPECT_EQ(c.type, type);
        if (c.ok) {
            EXPECT_EQ(*out.get(), c.value);
        }
        EXPECT_TRUE(out.GuardIntact()) << "wrote past the int";
    }
}

TEST_F(Registry, WriteIntStoresADword)
{
    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    ASSERT_TRUE(s.WriteInt("n", -2));
    RawValue v = Query(HKEY_CURRENT_USER, path, L"n");
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD));
    // The bytes of 0xfffffffe in the registry's little-endian order, with the lowest byte first.
    EXPECT_EQ(v.data, std::string("\xfe\xff\xff\xff", 4));
    int back = 0;
    EXPECT_TRUE(s.ReadInt("n", &back));
    EXPECT_EQ(back, -2);
    ASSERT_TRUE(s.WriteInt(nullptr, 9)); // the key's default value
    EXPECT_EQ(Query(HKEY_CURRENT_USER, path, nullptr).type, static_cast<DWORD>(REG_DWORD));
}

// --- Texts -----------------------------------------------------------------------------------

TEST_F(Registry, WriteTextStoresUtf16WithItsTerminator)
{
    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    struct Case {
        const char* name;
        const char* text;
        // Held as UTF-16, while the text above is UTF-8. The astral character is one code point
        // but two units, so with its terminator it takes six bytes.
        std::wstring stored;
    } cases[] = {
        {"null", nullptr, L""},
        {"empty", "", L""},
        {"ascii", "C:\\Program Files\\Velto", L"C:\\Program Files\\Velto"},
        {"japanese", "C:\\\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", L"C:\\テスト"},
        {"astral", "\xf0\x9f\x98\x80", L"\U0001F600"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(s.WriteText(c.name, c.text)) << c.name;
        RawValue v = Query(HKEY_CURRENT_USER, path, Widen(c.name).c_str());
        ASSERT_TRUE(v.found) << c.name;
        EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ)) << c.name;
        // Compared as raw bytes over the full length, terminator included. A text comparison would
        // stop at the first zero and miss a value stored without its terminator or with extra
        // bytes after it.
        std::string want(reinterpret_cast<const char*>(c.stored.c_str()), 2 * (c.stored.size() + 1));
        EXPECT_EQ(v.data, want) << c.name;
    }
    // A null text is stored as an empty one: the value exists and holds just the two bytes of the
    // terminator.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, path, L"null").data.size(), 2u);
}

TEST_F(Registry, ReadTextConvertsAndFallsBackToASubkeyDefault)
{
    SetText(L"", L"plain", L"C:\\テスト");
    SetText(L"sub", nullptr, L"from subkey");
    Set(L"", L"unterminated", REG_SZ, L"abcXYZ", 6); // "abc", no terminator stored
    SetText(L"", nullptr, L"default");
    // Three characters and the terminator make 8 bytes. The text is expected back with its percent
    // signs, so ReadText does not expand it.
    Set(L"", L"expandable", REG_EXPAND_SZ, L"%X%", 8);
    // Stored as 43 00 43 00, which is two UTF-16 units that fill all four bytes. The end of the
    // text has to come from the byte count.
    const DWORD number = 0x00430043; // "CC" read as text
    Set(L"", L"number", REG_DWORD, &number, 4);

    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    // The type told is the value's own (read as text whatever it is); one
    // from a subkey is REG_NONE.
    struct Case {
        const char* name;
        const char* text;
        DWORD type;
    } cases[] = {
        {"plain", "C:\\\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", REG_SZ},
        {"sub", "from subkey", REG_NONE},
        {"unterminated", "abc", REG_SZ},
        {nullptr, "default", REG_SZ},
        {"expandable", "%X%", REG_EXPAND_SZ},
        {"number", "CC", REG_DWORD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(default)");
        Guarded<char> out(780);
        DWORD type = 0x5A5A;
        ASSERT_TRUE(s.ReadText(c.name, out.get(), 780, &type));
        EXPECT_STREQ(out.get(), c.text);
        EXPECT_EQ(c.type, type);
        EXPECT_TRUE(out.GuardIntact());
    }
    // A fresh buffer, as the ones in the loop have been written to. On failure the type is still
    // set, while not even a terminator goes into the text.
    Guarded<char> out(780);
    DWORD type = 0x5A5A;
    EXPECT_FALSE(s.ReadText("absent", out.get(), 780, &type));
    EXPECT_EQ(static_cast<DWORD>(REG_NONE), type);
    EXPECT_TRUE(out.Untouched()) << "out touched after a failure";
}

// The text ends after the bytes the registry returned, whatever the work
// buffer held before: read a long text first so that the next read of the
// same size is likely to get the same memory back, still full of it.  The
// system adds a terminator of its own to text types where there is room,
// but not to bytes stored as binary, which ReadText takes as they are.
TEST_F(Registry, ReadTextEndsAtTheByteCountReturned)
{
    SetText(L"", L"long", std::wstring(700, L'y'));
    Set(L"", L"unterminated", REG_BINARY, L"abcXYZ", 6);
    Set(L"unterminatedSub", nullptr, REG_SZ, L"defXYZ", 6);
    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    // Getting the same memory back is likely but not certain, so the sequence is run three times.
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        Guarded<char> out(780);
        ASSERT_TRUE(s.ReadText("long", out.get(), 780));
        EXPECT_EQ(std::string(700, 'y'), out.get());
        Guarded<char> value(780);
        ASSERT_TRUE(s.ReadText("unterminated", value.get(), 780));
        EXPECT_STREQ("abc", value.get());
        // Positions 0 to 2 hold the letters and 3 the terminator, so everything from 4 on must be
        // as it was.
        EXPECT_TRUE(value.UntouchedFrom(4)) << "more than the text and its terminator written";
        // Fills the work buffer with the long text again, so that the subkey's default is read
        // under the same conditions as the plain value was.
        ASSERT_TRUE(s.ReadText("long", out.get(), 780));
        Guarded<char> sub(780);
        ASSERT_TRUE(s.ReadText("unterminatedSub", sub.get(), 780));
        EXPECT_STREQ("def", sub.get());
        EXPECT_TRUE(sub.UntouchedFrom(4));
    }
}

TEST_F(Registry, ReadTextTooLargeForTheBufferFailsUnlessASubkeyFits)
{
    // 801 units with the terminator are 1602 bytes, more than the 1560 that two bytes for each of
    // the 780 places allow.
    SetText(L"", L"long", std::wstring(800, L'x'));
    SetText(L"", L"longWithSub", std::wstring(800, L'x'));
    SetText(L"longWithSub", nullptr, L"fits");
    SetText(L"", L"longest", std::wstring(779, L'y')); // 779 units and terminator: exactly 1560 bytes
    // One unit more than the longest that fits: 781 with the terminator, or 1562 bytes.
    SetText(L"", L"oneMore", std::wstring(780, L'y'));

    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    Guarded<char> out(780);
    EXPECT_FALSE(s.ReadText("long", out.get(), 780));
    EXPECT_TRUE(out.Untouched());
    // The same buffer can be used again because the failed read was just shown to leave it
    // untouched.
    ASSERT_TRUE(s.ReadText("longWithSub", out.get(), 780));
    EXPECT_STREQ(out.get(), "fits");

    Guarded<char> longest(780);
    ASSERT_TRUE(s.ReadText("longest", longest.get(), 780));
    // 779 letters and the terminator use all 780 places, so a terminator put one place too far
    // would hit the guard.
    EXPECT_EQ(std::string(779, 'y'), longest.get());
    EXPECT_TRUE(longest.GuardIntact()) << "wrote past the size";
    Guarded<char> oneMore(780);
    EXPECT_FALSE(s.ReadText("oneMore", oneMore.get(), 780));
    EXPECT_TRUE(oneMore.Untouched());
}

TEST_F(Registry, ReadTextCutsItsUtf8AtACharacterBoundary)
{
    SetText(L"", L"kana", std::wstring(300, L'あ')); // 300 units fit; 900 bytes of UTF-8 do not
    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    Guarded<char> out(780);
    ASSERT_TRUE(s.ReadText("kana", out.get(), 780));
    // One of the 780 bytes goes to the terminator. The other 779 hold 259 characters, 777 bytes in
    // all, and the 2 bytes left over are too few for another, so it is dropped whole.
    EXPECT_EQ(strlen(out.get()), 777u); // 259 whole characters of 3 bytes
    EXPECT_TRUE(out.GuardIntact());
    EXPECT_EQ(std::string(out.get(), 3), "\xe3\x81\x82");

    // With a size of 0 there is no room even for a terminator, so the read has to fail without
    // writing anything.
    Guarded<char> tiny(4);
    EXPECT_FALSE(s.ReadText("kana", tiny.get(), 0));
    EXPECT_TRUE(tiny.Untouched());
}

// --- Nothing open ---------------------------------------------------------------------------

TEST_F(Registry, ValueOperationsFailWithNoKeyOpen)
{
    // Open is left out on purpose: the stack has a root but no key on it, and the root must not
    // stand in for one.
    TRegKeyStack s(HKEY_CURRENT_USER);
    Guarded<int> n(1);
    Guarded<char> text(16);
    EXPECT_FALSE(s.ReadInt("x", n.get()));
    EXPECT_TRUE(n.Untouched());
    EXPECT_FALSE(s.ReadText("x", text.get(), 16));
    EXPECT_TRUE(text.Untouched());
    EXPECT_FALSE(s.WriteInt("x", 1));
    EXPECT_FALSE(s.WriteText("x", "y"));
    // Not even the root's values are reachable: nothing was written there.
    EXPECT_FALSE(Query(HKEY_CURRENT_USER, L"", L"x").found);
}
} // namespace
