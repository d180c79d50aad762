// The two system questions answered from Wine's own state: which folders a
// standard user cannot write (the shell's special folders of this prefix),
// and whether UAC is on ("EnableLUA" in the machine's policy key, set here
// for the test and put back).
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>

#include "instsys.h"
#include "shell_fixture.h"
#include "testlib.h"

namespace {

// --- Protected folders ----------------------------------------------------------------

struct Folder {
    const char* name;
    const wchar_t* path;
    bool isProtected;
};

void PrintTo(const Folder& f, std::ostream* os) { *os << f.name; }

// This prefix's layout: C:\windows, C:\Program Files (both program-files
// folders), C:\ProgramData.
const Folder kFolders[] = {
    {"WindowsFolder", L"C:\\windows", true},
    {"BelowWindowsInOtherCase", L"c:\\WINDOWS\\System32", true},
    {"ProgramFilesItself", L"C:\\Program Files", true},
    {"ProgramFilesWithItsBackslash", L"C:\\Program Files\\", true},
    {"BelowProgramFiles", L"C:\\Program Files\\Velto", true},
    {"BelowProgramFilesWithASlash", L"C:\\Program Files/Velto", true},
    {"BelowProgramFilesAllSlashes", L"C:/Program Files/Velto", true},
    {"SlashesInOtherCase", L"c:/program files/velto/bin", true},
    {"ProgramDataItself", L"C:\\ProgramData", true},
    {"BelowProgramDataInOtherCase", L"c:\\programdata\\Velto", true},
    {"NameThatOnlyBeginsTheSame", L"C:\\Program Files2", false},
    {"BelowANameThatOnlyBeginsTheSame", L"C:\\Program Files2\\Velto", false},
    {"NameWithASuffix", L"C:\\windows.old\\Velto", false},
    {"ShorterThanTheFolder", L"C:\\Program", false},
    {"TheDriveRoot", L"C:\\", false},
    {"PerUserFolder", L"C:\\users\\Public\\AppData\\Local\\Velto", false},
    {"AnotherDrive", L"D:\\Program Files\\Velto", false},
    {"Empty", L"", false},
};

class ProtectedDir : public ::testing::TestWithParam<Folder> {};

TEST_P(ProtectedDir, IsTheFolderOrBelowIt)
{
    EXPECT_EQ(GetParam().isProtected, IsProtectedDir(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtectedDir, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProtectedDirNull, CountsAsEmpty) { EXPECT_FALSE(IsProtectedDir(nullptr)); }

// A path longer than any folder's path must not be read past its end, and a
// long one below a protected folder is still protected.
TEST(ProtectedDirLong, PathsLongerThanAPath)
{
    const std::wstring deep = L"C:\\Program Files\\" + std::wstring(400, L'v');
    EXPECT_TRUE(IsProtectedDir(deep.c_str()));
    const std::wstring other = L"C:\\Velto\\" + std::wstring(400, L'v');
    EXPECT_FALSE(IsProtectedDir(other.c_str()));
}

// On 64-bit Windows this 32-bit program is given the 32-bit program-files
// folder for both; the 64-bit one comes from the variable ProgramW6432.  It
// is set here to a folder that is none of this prefix's own.
TEST(ProtectedDirProgramW6432, TheFolderItNamesCountsToo)
{
    const wchar_t* programs64 = L"C:\\Velto Program Files 64";
    struct {
        const wchar_t* path;
        bool isProtected;
    } cases[] = {
        {L"C:\\Velto Program Files 64", true},
        {L"C:\\Velto Program Files 64\\Vandrel\\Velto", true},
        {L"c:/velto program files 64/Velto", true},
        {L"C:\\Velto Program Files 645", false},
        {L"C:\\Velto Program", false},
        {L"C:\\Program Files\\Velto", true}, // the others still count
    };
    {
        vt::EnvBackup set(L"ProgramW6432", programs64);
        for (const auto& c : cases)
            EXPECT_EQ(c.isProtected, IsProtectedDir(c.path)) << vt::Narrow(c.path);
    }
    // Unset, empty, or longer than a path: nothing more is protected.
    const std::wstring tooLong = L"C:\\" + std::wstring(300, L'p');
    for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L"", tooLong.c_str()}) {
        vt::EnvBackup set(L"ProgramW6432", value);
        EXPECT_FALSE(IsProtectedDir(L"C:\\Velto Program Files 64\\Velto"));
        EXPECT_FALSE(IsProtectedDir(L""));
        EXPECT_FALSE(IsProtectedDir(tooLong.c_str()));
        EXPECT_FALSE(IsProtectedDir(tooLong.substr(0, 259).c_str())) << "a value cut to a path";
    }
}

// --- UAC ------------------------------------------------------------------------------

const std::wstring kPolicyKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
const std::wstring kProbe = std::wstring(VELTO_TEST_BIN_W) + L"\\uacprobe.exe";

void SetEnableLua(DWORD value)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, L"EnableLUA", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value));
    RegCloseKey(key);
}

// What a fresh process answers: "uac=1", "uac=0", or why there is no answer.
std::string ProbeAnswer(const vt::TestFolder& folder)
{
    const std::wstring marker = folder / L"uac.txt";
    DeleteFileW(marker.c_str());
    vt::Process probe;
    if (!probe.Start(L"\"" + kProbe + L"\" \"" + marker + L"\""))
        return "not started";
    DWORD code = probe.Wait(60000);
    std::string answer;
    if (!vt::ReadBytes(marker, &answer))
        return "no marker, exit code " + std::to_string(code);
    return code == 0 ? answer : "exit code " + std::to_string(code);
}

enum class Lua { Zero, One, Two, NoValue, NoKey };

struct UacCase {
    const char* name;
    Lua state;
    const char* answer;
};

void PrintTo(const UacCase& u, std::ostream* os) { *os << u.name; }

const UacCase kUacCases[] = {
    {"ZeroIsOff", Lua::Zero, "uac=0"},
    {"OneIsOn", Lua::One, "uac=1"},
    {"AnyOtherNumberIsOn", Lua::Two, "uac=1"},
    {"MissingValueIsOn", Lua::NoValue, "uac=1"},
    {"MissingKeyIsOn", Lua::NoKey, "uac=1"},
};

class UacEnabled : public ::testing::TestWithParam<UacCase> {
protected:
    void SetUp() override { ASSERT_TRUE(policy.Safe()); }
    vt::KeyBackup policy{HKEY_LOCAL_MACHINE, kPolicyKey}; // put back when the test ends
    vt::TestFolder folder{L"uac"};
};

TEST_P(UacEnabled, ReadsEnableLuaInAFreshProcess)
{
    switch (GetParam().state) {
    case Lua::Zero:
        SetEnableLua(0);
        break;
    case Lua::One:
        SetEnableLua(1);
        break;
    case Lua::Two:
        SetEnableLua(2);
        break;
    case Lua::NoValue:
        SetEnableLua(0);
        vt::DeleteValue(HKEY_LOCAL_MACHINE, kPolicyKey, L"EnableLUA");
        break;
    case Lua::NoKey:
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPolicyKey.c_str());
        ASSERT_FALSE(vt::KeyExists(HKEY_LOCAL_MACHINE, kPolicyKey));
        break;
    }
    EXPECT_EQ(GetParam().answer, ProbeAnswer(folder));
}

INSTANTIATE_TEST_SUITE_P(Cases, UacEnabled, ::testing::ValuesIn(kUacCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first answer stays for the life of the process, whatever the registry
// says later.
TEST_F(UacEnabled, KeepsItsFirstAnswer)
{
    SetEnableLua(1);
    const bool first = IsUacEnabled();
    SetEnableLua(first ? 0 : 1);
    EXPECT_EQ(first, IsUacEnabled());
    EXPECT_EQ(first ? "uac=0" : "uac=1", ProbeAnswer(folder)) << "a fresh process reads the new value";
}

// The production seam answers with the same functions.
TEST(WindowsInstallSystem, AsksTheRealSystem)
{
    IInstallSystem& system = WindowsInstallSystem();
    EXPECT_TRUE(system.IsVistaOrLater());
    EXPECT_TRUE(system.IsUserAnAdmin()) << "Wine runs everyone as an administrator";
    EXPECT_EQ(IsUacEnabled(), system.IsUacEnabled());
    EXPECT_TRUE(system.IsProtectedDir(L"C:\\Program Files\\Velto"));
    EXPECT_FALSE(system.IsProtectedDir(L"C:\\Program Files2"));
    EXPECT_FALSE(system.IsDomainMember());
}

} // namespace
