// The App Paths and uninstall entries on Wine's real registry, read back
// value by value and type by type, fresh and over an older entry.  The tests
// change the product's own keys under HKEY_LOCAL_MACHINE and put them back
// afterwards (under the shell_folders lock).  Built once for an English and
// once for a Japanese UI language: the web addresses follow it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload.h"
#include "registration.h"
#include "resstr.h"
#include "shell_fixture.h"
#include "testlib.h"
#include "text.h"
#include "velto_version.h"

namespace {
using vt::Narrow;
using vt::RegValue;
using vt::SzBytes;

const std::wstring kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::wstring kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kAppEntry = kAppPaths + L"\\velto.exe";
const std::wstring kUninstallEntry = kUninstall + L"\\VELTO for Win";

// One suite name for each language, so that the two programs' tests differ.
#if VELTO_EXPECT_JAPANESE
#define Registration RegistrationJapanese
const std::wstring kSite = L"https://velto.example.com/ja/";
#else
#define Registration RegistrationEnglish
const std::wstring kSite = L"https://velto.example.com/en/";
#endif

std::string DwordBytes(DWORD value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// What the seven files take, in KiB: their sizes added up, then rounded up
// (the sample product's files make each other rounding differ).
DWORD PayloadKiB()
{
    uint64_t bytes = 0;
    for (const PayloadEntry& row : kPayloadTable)
        bytes += row.size;
    return static_cast<DWORD>((bytes + 1023) / 1024);
}

// The uninstall entry for a folder and version, in the order it is written.
std::vector<RegValue> ExpectedUninstall(const std::wstring& dir, const std::wstring& version)
{
    return {
        {L"DisplayName", REG_SZ, SzBytes(L"Velto for Win")},
        {L"DisplayIcon", REG_SZ, SzBytes(dir + L"\\velto.exe")},
        {L"UninstallString", REG_SZ, SzBytes(L"\"" + dir + L"\\vtremove.exe\"")},
        {L"InstallLocation", REG_SZ, SzBytes(dir)},
        {L"DisplayVersion", REG_SZ, SzBytes(version)},
        {L"Publisher", REG_SZ, SzBytes(L"Vandrel Works")},
        {L"EstimatedSize", REG_DWORD, DwordBytes(PayloadKiB())},
        {L"HelpLink", REG_SZ, SzBytes(kSite + L"help/")},
        {L"URLUpdateInfo", REG_SZ, SzBytes(kSite)},
        {L"URLInfoAbout", REG_SZ, SzBytes(kSite + L"forum/")},
        {L"Comments", REG_SZ, SzBytes(L"support@velto.example")},
    };
}

// Each expected value is there with its type and data, and nothing else is.
void ExpectValues(const std::wstring& key, std::vector<RegValue> expected, HKEY root = HKEY_LOCAL_MACHINE)
{
    SCOPED_TRACE(Narrow(key));
    std::vector<RegValue> actual = vt::AllValues(root, key);
    // Wine lists a key's values sorted by name, not in the order they were
    // written, so the order cannot be read back here.
    auto byName = [](const RegValue& a, const RegValue& b) { return _wcsicmp(a.name.c_str(), b.name.c_str()) < 0; };
    std::sort(actual.begin(), actual.end(), byName);
    std::sort(expected.begin(), expected.end(), byName);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(Narrow(expected[i].name));
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].type, expected[i].type);
        EXPECT_EQ(actual[i].data, expected[i].data);
    }
}

DWORD SubkeyCount(const std::wstring& path)
{
    HKEY key;
    DWORD count = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return count;
}

void SetRaw(const std::wstring& path, const wchar_t* name, DWORD type, const std::string& bytes)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The string table is setup.exe's, in the system's UI language.
class Registration : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Never freed: the cached texts outlive the tests, as in the program.
        ResourceInstance = LoadLibraryExW(VELTO_SETUP_EXE_W, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        InitUiLanguage();
    }
    void SetUp() override
    {
        ASSERT_NE(ResourceInstance, nullptr);
        ASSERT_TRUE(appPaths.Safe());
        ASSERT_TRUE(uninstall.Safe());
        ASSERT_TRUE(vt::KeyExists(HKEY_LOCAL_MACHINE, kAppPaths));
        ASSERT_TRUE(vt::KeyExists(HKEY_LOCAL_MACHINE, kUninstall));
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAppEntry.c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallEntry.c_str());
    }

    vt::KeyBackup appPaths{HKEY_LOCAL_MACHINE, kAppPaths};
    vt::KeyBackup uninstall{HKEY_LOCAL_MACHINE, kUninstall};
};

TEST_F(Registration, FreshEntriesHoldEveryValueWithItsType)
{
    const std::wstring dir = L"C:\\Program Files\\V\u00e9lto \u7248";
    const std::string exe = Narrow(dir + L"\\velto.exe");
    const DWORD before = SubkeyCount(kUninstall);

    WriteAppPathsEntry(exe.c_str(), Narrow(dir).c_str());
    WriteUninstallEntry(Narrow(dir).c_str()); // this build's version text

    ExpectValues(kAppEntry, {{L"", REG_SZ, SzBytes(dir + L"\\velto.exe")}, {L"Path", REG_SZ, SzBytes(dir)}});
    ExpectValues(kUninstallEntry, ExpectedUninstall(dir, vt::Widen(VELTO_VERSION)));
    EXPECT_EQ(SubkeyCount(kUninstall), before + 1);
}

// Without administrator rights the entry goes under the user, where a fresh
// profile has no Uninstall key yet: it is made.  The machine's list is not
// touched.
TEST_F(Registration, APerUserEntryGoesUnderTheUserAndMakesItsKey)
{
    vt::KeyBackup userUninstall{HKEY_CURRENT_USER, kUninstall};
    ASSERT_TRUE(userUninstall.Safe());
    RegDeleteTreeW(HKEY_CURRENT_USER, kUninstall.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, kUninstall.c_str());
    ASSERT_FALSE(vt::KeyExists(HKEY_CURRENT_USER, kUninstall));
    const DWORD before = SubkeyCount(kUninstall);
    const std::wstring dir = L"C:\\users\\V\u00e9lto user\\AppData\\Local\\Velto";

    WriteUninstallEntry(Narrow(dir).c_str(), "4.81", true);

    ExpectValues(kUninstallEntry, ExpectedUninstall(dir, L"4.81"), HKEY_CURRENT_USER);
    EXPECT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
    EXPECT_EQ(before, SubkeyCount(kUninstall));
}

// A second install writes every value again, of its own type, over whatever
// an older one (or anyone) left; values of other names stay; still one entry.
TEST_F(Registration, AnOlderEntryIsOverwrittenValueByValue)
{
    const std::wstring dir = L"D:\\Apps\\Velto";
    WriteAppPathsEntry("C:\\Old\\velto.exe", "C:\\Old");
    WriteUninstallEntry("C:\\Old", "4.79");
    SetRaw(kAppEntry, L"Path", REG_EXPAND_SZ, SzBytes(L"%TEMP%"));
    SetRaw(kUninstallEntry, L"DisplayName", REG_DWORD, DwordBytes(7));
    SetRaw(kUninstallEntry, L"EstimatedSize", REG_SZ, SzBytes(L"1"));
    SetRaw(kUninstallEntry, L"Comments", REG_BINARY, std::string("\x01\x02\x03", 3));
    SetRaw(kUninstallEntry, L"NoModify", REG_DWORD, DwordBytes(1));
    const DWORD before = SubkeyCount(kUninstall);

    WriteAppPathsEntry(Narrow(dir + L"\\velto.exe").c_str(), Narrow(dir).c_str());
    WriteUninstallEntry(Narrow(dir).c_str(), "4.81");

    ExpectValues(kAppEntry, {{L"", REG_SZ, SzBytes(dir + L"\\velto.exe")}, {L"Path", REG_SZ, SzBytes(dir)}});
    std::vector<RegValue> expected = ExpectedUninstall(dir, L"4.81");
    expected.push_back({L"NoModify", REG_DWORD, DwordBytes(1)});
    ExpectValues(kUninstallEntry, expected);
    EXPECT_EQ(SubkeyCount(kUninstall), before);
}

// A folder given with its final backslash gets no second one in the two
// joined paths, whatever the ANSI code page makes of the UTF-8 bytes before
// it (code page 932 in the Japanese run: read as it, "テスト\" ends in a
// double-byte character whose trail byte is that backslash); one too long to
// name its programs, or none, writes no entry.
TEST_F(Registration, JoinedPathsAreWholeOrNotWritten)
{
#if VELTO_EXPECT_JAPANESE
    ASSERT_EQ(932u, GetACP()) << "the Japanese run shows nothing without code page 932";
#endif
    struct {
        const char* folder;
        std::wstring joined; // the folder as it is joined with a name
    } cases[] = {
        {"C:\\Velto\\", L"C:\\Velto\\"},
        {"C:\\Velto", L"C:\\Velto\\"},
        {"C:\\\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\\", L"C:\\\u30c6\u30b9\u30c8\\"},
        {"C:\\\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", L"C:\\\u30c6\u30b9\u30c8\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallEntry.c_str());
        WriteUninstallEntry(c.folder, "4.80");
        std::vector<RegValue> values = vt::AllValues(HKEY_LOCAL_MACHINE, kUninstallEntry);
        auto find = [&](const wchar_t* name) {
            for (const RegValue& v : values)
                if (v.name == name)
                    return v.data;
            return std::string("(missing)");
        };
        EXPECT_EQ(find(L"DisplayIcon"), SzBytes(c.joined + L"velto.exe"));
        EXPECT_EQ(find(L"UninstallString"), SzBytes(L"\"" + c.joined + L"vtremove.exe\""));
    }

    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallEntry.c_str());
    // 767 bytes: "\velto.exe" still fits a 780-byte path, "\vtremove.exe" does not.
    const std::string longDir = "C:\\" + std::string(764, 'd');
    ASSERT_LT(longDir.size() + 10, static_cast<size_t>(kPathUtf8Size));
    ASSERT_GT(longDir.size() + 13, static_cast<size_t>(kPathUtf8Size - 1));
    WriteUninstallEntry(longDir.c_str(), "4.80");
    EXPECT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
    WriteUninstallEntry(nullptr, "4.80");
    EXPECT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
}

// Without the App Paths or Uninstall key itself nothing is created: the
// entries go only where the system keeps them.
TEST_F(Registration, NothingIsCreatedWithoutTheParentKey)
{
    for (const std::wstring& parent : {kAppPaths, kUninstall}) {
        ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, parent.c_str()), ERROR_SUCCESS);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, parent.c_str());
        ASSERT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, parent));
    }
    WriteAppPathsEntry("C:\\Velto\\velto.exe", "C:\\Velto");
    WriteUninstallEntry("C:\\Velto", "4.80");
    EXPECT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, kAppPaths));
    EXPECT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, kUninstall));
}

} // namespace
