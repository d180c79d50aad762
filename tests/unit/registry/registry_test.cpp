// TRegKeyStack against Wine's registry.  Every test works below its own key
// HKCU\Software\VeltoTests\<test>-<pid> (or a company key of its own for
// OpenProductKey) and removes it again; the product's own key is never touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regkey.h"

namespace {
constexpr int kSentinel = static_cast<int>(0xdeadbeef);

std::wstring Widen(const std::string& s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// A raw value as the registry holds it.
struct RawValue {
    bool found = false;
    DWORD type = 0;
    std::string data;
};

RawValue Query(HKEY root, const std::wstring& path, const wchar_t* name)
{
    RawValue v;
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &bytes) == ERROR_SUCCESS) {
        v.data.resize(bytes);
        v.found = RegQueryValueExW(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(v.data.data()), &bytes)
                  == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return v;
}

bool KeyExists(HKEY root, const std::wstring& path)
{
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool IsOpenHandle(HKEY key)
{
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        relative = std::string(info->name()) + "-" + std::to_string(GetCurrentProcessId());
        path = L"Software\\VeltoTests\\" + Widen(relative);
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
        Set(sub, name, REG_SZ, text.c_str(), static_cast<DWORD>(2 * (text.size() + 1)));
    }

    std::string relative; // below Software\VeltoTests
    std::wstring path;    // below HKCU
};

// --- Keys -------------------------------------------------------------------------------

TEST_F(Registry, ThirtyKeysFitTheThirtyFirstDoesNot)
{
    std::vector<HKEY> handles;
    {
        TRegKeyStack s(HKEY_CURRENT_USER);
        Open(s);
        handles.push_back(s.TopKey());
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
        for (int i = 1; i < 30; i++)
            deepest += L"\\k" + std::to_wstring(i);
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, deepest));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, deepest + L"\\one-too-many"));
        // The top key still works.
        EXPECT_TRUE(s.WriteInt("depth", 30));
        for (HKEY h : handles)
            EXPECT_TRUE(IsOpenHandle(h));
    }
    for (size_t i = 0; i < handles.size(); i++)
        EXPECT_FALSE(IsOpenHandle(handles[i])) << "key " << i << " left open by the destructor";
}

TEST_F(Registry, PopsCloseInReverseAndFailWithNothingOpen)
{
    TRegKeyStack s(HKEY_CURRENT_USER);
    EXPECT_FALSE(s.PopKey());
    Open(s);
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
    HKEY top = s.TopKey();
    EXPECT_FALSE(s.PushSubKey("missing", false));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path + L"\\missing"));
    EXPECT_EQ(s.Depth(), 1);
    EXPECT_EQ(s.TopKey(), top);
    EXPECT_TRUE(s.WriteInt("still", 1));
}

TEST_F(Registry, NullNameOpensTheParentOnceMore)
{
    for (bool create : {false, true}) {
        TRegKeyStack s(HKEY_CURRENT_USER);
        Open(s);
        ASSERT_TRUE(s.PushSubKey(nullptr, create)) << create;
        EXPECT_EQ(s.Depth(), 2);
        EXPECT_NE(s.TopKey(), nullptr);
        EXPECT_TRUE(s.WriteInt(create ? "viaCreate" : "viaOpen", 5));
        EXPECT_TRUE(Query(HKEY_CURRENT_USER, path, create ? L"viaCreate" : L"viaOpen").found);
    }
}

class ProductKey : public Registry {
protected:
    void SetUp() override
    {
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
    ASSERT_TRUE(s.PushSubKey(("software\\" + company).c_str(), false));
}

TEST_F(ProductKey, EmptyProductNameOpensTheCompanyKeyAlone)
{
    TRegKeyStack s(HKEY_CURRENT_USER);
    ASSERT_TRUE(s.OpenProductKey(company.c_str(), ""));
    EXPECT_TRUE(s.WriteText("where", "company"));
    EXPECT_TRUE(Query(HKEY_CURRENT_USER, companyPath, L"where").found);
}

TEST_F(ProductKey, ClosesTheKeysAlreadyOpen)
{
    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    ASSERT_TRUE(s.PushSubKey("x", true));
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
    SetText(L"", L"digitsWithSub", L"12345");
    SetText(L"digitsWithSub", nullptr, L"42");
    SetText(L"onlySub", nullptr, L"42");
    SetText(L"signed", nullptr, L"  -17abc");
    SetText(L"noDigits", nullptr, L"abc");

    struct Case {
        const char* name;
        bool ok;
        int value;
    } cases[] = {
        {"dword", true, 0x12345678},
        {"twoBytes", true, static_cast<int>(0xdead1234)}, // upper bytes left as they were
        {"onlySub", true, 42},                            // missing value, subkey's default
        {"digits", false, 0},                             // too long, no subkey
        {"digitsWithSub", true, 42},                      // too long, subkey's default
        {"signed", true, -17},                            // blanks and sign, stops at a letter
        {"noDigits", true, 0},
        {"absent", false, 0},
    };
    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    for (const Case& c : cases) {
        int out = kSentinel;
        EXPECT_EQ(s.ReadInt(c.name, &out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.name;
        }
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
        std::string want(reinterpret_cast<const char*>(c.stored.c_str()), 2 * (c.stored.size() + 1));
        EXPECT_EQ(v.data, want) << c.name;
    }
    EXPECT_EQ(Query(HKEY_CURRENT_USER, path, L"null").data.size(), 2u);
}

TEST_F(Registry, ReadTextConvertsAndFallsBackToASubkeyDefault)
{
    SetText(L"", L"plain", L"C:\\テスト");
    SetText(L"sub", nullptr, L"from subkey");
    Set(L"", L"unterminated", REG_SZ, L"abcXYZ", 6); // "abc", no terminator stored
    SetText(L"", nullptr, L"default");

    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"plain", "C:\\\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"},
        {"sub", "from subkey"},
        {"unterminated", "abc"},
        {nullptr, "default"},
    };
    for (const Case& c : cases) {
        char out[780];
        memset(out, 0x5a, sizeof(out));
        ASSERT_TRUE(s.ReadText(c.name, out, sizeof(out))) << (c.name ? c.name : "(default)");
        EXPECT_STREQ(out, c.text);
    }
    char out[780];
    memset(out, 0x5a, sizeof(out));
    EXPECT_FALSE(s.ReadText("absent", out, sizeof(out)));
    EXPECT_EQ(out[0], 0x5a) << "out touched after a failure";
}

TEST_F(Registry, ReadTextTooLargeForTheBufferFailsUnlessASubkeyFits)
{
    SetText(L"", L"long", std::wstring(800, L'x'));
    SetText(L"", L"longWithSub", std::wstring(800, L'x'));
    SetText(L"longWithSub", nullptr, L"fits");
    SetText(L"", L"longest", std::wstring(779, L'y')); // 779 units and terminator: exactly 1560 bytes
    SetText(L"", L"oneMore", std::wstring(780, L'y'));

    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    char out[781];
    memset(out, 0x5a, sizeof(out));
    EXPECT_FALSE(s.ReadText("long", out, 780));
    EXPECT_EQ(out[0], 0x5a);
    ASSERT_TRUE(s.ReadText("longWithSub", out, 780));
    EXPECT_STREQ(out, "fits");

    memset(out, 0x5a, sizeof(out));
    ASSERT_TRUE(s.ReadText("longest", out, 780));
    EXPECT_EQ(strlen(out), 779u);
    EXPECT_EQ(out[780], 0x5a) << "wrote past the size";
    EXPECT_FALSE(s.ReadText("oneMore", out, 780));
}

TEST_F(Registry, ReadTextCutsItsUtf8AtACharacterBoundary)
{
    SetText(L"", L"kana", std::wstring(300, L'あ')); // 300 units fit; 900 bytes of UTF-8 do not
    TRegKeyStack s(HKEY_CURRENT_USER);
    Open(s);
    char out[781];
    memset(out, 0x5a, sizeof(out));
    ASSERT_TRUE(s.ReadText("kana", out, 780));
    EXPECT_EQ(strlen(out), 777u); // 259 whole characters of 3 bytes
    EXPECT_EQ(out[780], 0x5a);
    EXPECT_EQ(std::string(out, 3), "\xe3\x81\x82");

    char tiny[4];
    memset(tiny, 0x5a, sizeof(tiny));
    EXPECT_FALSE(s.ReadText("kana", tiny, 0));
    EXPECT_EQ(tiny[0], 0x5a);
}

// --- Nothing open ---------------------------------------------------------------------------

TEST_F(Registry, ValueOperationsFailWithNoKeyOpen)
{
    TRegKeyStack s(HKEY_CURRENT_USER);
    int n = kSentinel;
    char text[16];
    memset(text, 0x5a, sizeof(text));
    EXPECT_FALSE(s.ReadInt("x", &n));
    EXPECT_EQ(n, kSentinel);
    EXPECT_FALSE(s.ReadText("x", text, sizeof(text)));
    EXPECT_EQ(text[0], 0x5a);
    EXPECT_FALSE(s.WriteInt("x", 1));
    EXPECT_FALSE(s.WriteText("x", "y"));
    // Not even the root's values are reachable: nothing was written there.
    EXPECT_FALSE(Query(HKEY_CURRENT_USER, L"", L"x").found);
}
} // namespace
