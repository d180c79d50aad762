// The cached string loaders.  Built twice: run in an English and in a
// Japanese Wine locale, each checks every row in the language that the system
// default locale selects.  Every test runs in a process of its own, so each
// starts with empty caches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "expected_strings.h"
#include "resstr.h"
#include "test_paths.h"

namespace {
// Both programs are listed in one test run: their suites need their own names.
#if VELTO_EXPECT_JAPANESE
#define SetupStrings SetupStringsJapanese
#define OwnStrings OwnStringsJapanese
#else
#define SetupStrings SetupStringsEnglish
#define OwnStrings OwnStringsEnglish
#endif

#if VELTO_EXPECT_JAPANESE
constexpr LANGID kUiLanguage = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
constexpr LANGID kOtherLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const wchar_t* InUiLanguage(const ExpectedString& row) { return row.japanese; }
const wchar_t* InOtherLanguage(const ExpectedString& row) { return row.english; }
#else
constexpr LANGID kUiLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr LANGID kOtherLanguage = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
const wchar_t* InUiLanguage(const ExpectedString& row) { return row.english; }
const wchar_t* InOtherLanguage(const ExpectedString& row) { return row.japanese; }
#endif

std::string Encode(UINT codePage, const std::wstring& w)
{
    int n = WideCharToMultiByte(codePage, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(codePage, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s;
}

const ExpectedString& Row(UINT id)
{
    for (const ExpectedString& row : kExpectedStrings)
        if (row.id == id)
            return row;
    throw std::logic_error("no such row");
}

// The strings of setup.exe, in the system's UI language.
class SetupStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        setup = LoadLibraryExW(VELTO_SETUP_EXE_W, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(setup, nullptr);
        ResourceInstance = setup;
        InitUiLanguage();
    }
    // Never freed: the cached texts outlive the test, as in the program.
    HMODULE setup = nullptr;
};

TEST_F(SetupStrings, UiLanguageFollowsTheSystemDefaultLocale)
{
    EXPECT_EQ(UiLocale, GetSystemDefaultLCID());
    EXPECT_EQ(LANGIDFROMLCID(UiLocale), kUiLanguage) << "the test runs in the wrong Wine locale";
    EXPECT_EQ(GetThreadLocale(), UiLocale);
    EXPECT_EQ(GetThreadUILanguage(), kUiLanguage);
#if VELTO_EXPECT_JAPANESE
    EXPECT_EQ(GetACP(), 932u);
#endif
}

TEST_F(SetupStrings, EveryRowInAllThreeForms)
{
    for (const ExpectedString& row : kExpectedStrings) {
        std::wstring want = InUiLanguage(row);
        const wchar_t* wide = ResTextWide(row.id);
        const char* utf8 = ResTextUtf8(row.id);
        const char* ansi = ResTextAnsi(row.id);
        ASSERT_NE(wide, nullptr) << row.id;
        ASSERT_NE(utf8, nullptr) << row.id;
        ASSERT_NE(ansi, nullptr) << row.id;
        EXPECT_EQ(std::wstring(wide), want) << "row " << row.id;
        EXPECT_EQ(std::string(utf8), Encode(CP_UTF8, want)) << "row " << row.id;
        EXPECT_EQ(std::string(ansi), Encode(CP_ACP, want)) << "row " << row.id;
    }
    EXPECT_EQ(std::string(ResTextUtf8(31)).substr(std::strlen(ResTextUtf8(31)) - 3), "\xe2\x80\xa6")
        << "row 31 ends in an ellipsis";
}

TEST_F(SetupStrings, SecondLookupIsTheCachedTextWithoutALoad)
{
    const char* utf8 = ResTextUtf8(16);
    const char* ansi = ResTextAnsi(16);
    const wchar_t* wide = ResTextWide(16);
    std::string utf8Text = utf8, ansiText = ansi;
    std::wstring wideText = wide;
    ASSERT_FALSE(utf8Text.empty());
    // The test program has no string 16: a second load would come back empty.
    ResourceInstance = GetModuleHandleW(nullptr);
    EXPECT_EQ(ResTextUtf8(16), utf8);
    EXPECT_EQ(ResTextAnsi(16), ansi);
    EXPECT_EQ(ResTextWide(16), wide);
    EXPECT_EQ(utf8Text, ResTextUtf8(16));
    EXPECT_EQ(ansiText, ResTextAnsi(16));
    EXPECT_EQ(wideText, ResTextWide(16));
    // An identifier not asked before does come from the new module.
    EXPECT_STREQ(ResTextUtf8(15), "");
}

TEST_F(SetupStrings, AnsiAndUtf8FormsAreSeparateBuffers)
{
    const char* ansi = ResTextAnsi(16);
    const char* utf8 = ResTextUtf8(16);
    ASSERT_NE(ansi, nullptr);
    ASSERT_NE(utf8, nullptr);
    EXPECT_NE(static_cast<const void*>(ansi), static_cast<const void*>(utf8));
    EXPECT_EQ(std::string(ansi), Encode(CP_ACP, InUiLanguage(Row(16))));
    EXPECT_EQ(std::string(utf8), Encode(CP_UTF8, InUiLanguage(Row(16))));
#if VELTO_EXPECT_JAPANESE
    EXPECT_STRNE(ansi, utf8) << "code page 932 and UTF-8 bytes of a Japanese text differ";
#endif
}

TEST_F(SetupStrings, AbsentIdentifierGivesACachedEmptyText)
{
    const char* utf8 = ResTextUtf8(999);
    const char* ansi = ResTextAnsi(999);
    const wchar_t* wide = ResTextWide(999);
    ASSERT_NE(utf8, nullptr);
    ASSERT_NE(ansi, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(utf8, "");
    EXPECT_STREQ(ansi, "");
    EXPECT_STREQ(wide, L"");
    EXPECT_EQ(ResTextUtf8(999), utf8);
    EXPECT_EQ(ResTextAnsi(999), ansi);
    EXPECT_EQ(ResTextWide(999), wide);
}

TEST_F(SetupStrings, TheThreadUiLanguagePicksTheOtherTable)
{
    UiLocale = MAKELCID(kOtherLanguage, SORT_DEFAULT);
    ApplyUiLanguage();
    // Wine keeps no thread UI language (GetThreadUILanguage stays put); its
    // resource loader follows the thread locale, which is what shows here.
    EXPECT_EQ(GetThreadLocale(), UiLocale);
    for (UINT id : {13u, 28u, 33u, 37u})
        EXPECT_STREQ(ResTextWide(id), InOtherLanguage(Row(id))) << "row " << id;
}

// --- The test program's own strings --------------------------------------------------------

class OwnStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResourceInstance = GetModuleHandleW(nullptr);
        InitUiLanguage();
    }
};

TEST_F(OwnStrings, ElevenAndTenElevenShareABucketAndAreBothFound)
{
    const char* eleven = ResTextUtf8(11);
    const char* tenEleven = ResTextUtf8(1011);
    EXPECT_STREQ(eleven, "eleven");
    EXPECT_STREQ(tenEleven, "one thousand eleven");
    EXPECT_EQ(ResTextUtf8(11), eleven);
    EXPECT_EQ(ResTextUtf8(1011), tenEleven);
    EXPECT_STREQ(ResTextWide(1011), L"one thousand eleven");
    EXPECT_STREQ(ResTextWide(11), L"eleven");
}

TEST_F(OwnStrings, LongTextIsCutTo1023Units)
{
    // String 900 is 1500 times U+00E9.
    const std::wstring kept(1023, L'\u00e9');
    const wchar_t* wide = ResTextWide(900);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wstring(wide), kept);

    const char* utf8 = ResTextUtf8(900);
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(std::strlen(utf8), 2046u) << "1023 units of two UTF-8 bytes each";
    EXPECT_EQ(std::string(utf8), Encode(CP_UTF8, kept));

    const char* ansi = ResTextAnsi(900);
    ASSERT_NE(ansi, nullptr);
    EXPECT_EQ(std::strlen(ansi), 1023u);
#if !VELTO_EXPECT_JAPANESE
    EXPECT_EQ(std::string(ansi), std::string(1023, '\xe9')); // code page 1252
#endif
}
} // namespace
