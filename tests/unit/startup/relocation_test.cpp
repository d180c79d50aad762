// The pieces of the move into %TEMP% that a whole run cannot steer: the
// copy's command line, and the fresh folder whose name comes from a random
// value (here a scripted one, so that a name can be made to exist already).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "cmdline.h"
#include "guarded.h"
#include "startup.h"
#include "testlib.h"

namespace {

// --- The copy's command line ------------------------------------------------------------

constexpr wchar_t kCopy[] = L"C:\\T\\vtinst-1f\\setup.exe";
// The folders handed to the copy: blanks and characters beyond ASCII, as a
// downloads folder may have them.
constexpr wchar_t kProgramFolder[] = L"C:\\Users\\\u00c5sa\\My Downloads";
constexpr wchar_t kStartFolder[] = L"D:\\\u30D9\u30EB\u30C8 x";
const std::wstring kHandOver = std::wstring(kHandOverW.text) + kProgramFolder + kHandOverSeparator + kStartFolder;

TEST(RelocatedCommandLine, CarriesTheArgumentsAsWrittenThenTheMarker)
{
    const std::wstring copy = std::wstring(L"\"") + kCopy + L"\"";
    struct {
        const char* name;
        const wchar_t* original;
        std::wstring expected;
    } cases[] = {
        {"no arguments", L"\"C:\\dl\\setup.exe\"", copy + kHandOver},
        {"blanks after the name only", L"\"C:\\dl\\setup.exe\"  \t ", copy + kHandOver},
        {"empty command line", L"", copy + kHandOver},
        {"a quoted folder with blanks keeps its quotation marks",
         L"\"C:\\dl\\setup.exe\" /SILENT /INSTDIR=\"C:\\Program Files\\X\"",
         copy + L" /SILENT /INSTDIR=\"C:\\Program Files\\X\"" + kHandOver},
        {"unquoted name; the blanks between arguments kept",
         L"C:\\dl\\setup.exe \t /SILENT  /INSTDIR=\"C:\\a b\"\t/HELP",
         copy + L" /SILENT  /INSTDIR=\"C:\\a b\"\t/HELP" + kHandOver},
        {"a blank inside the quoted name", L"\"C:\\my dl\\setup.exe\" /SILENT", copy + L" /SILENT" + kHandOver},
        {"an argument right after the closing quote", L"\"C:\\my dl\\setup.exe\"/SILENT",
         copy + L" /SILENT" + kHandOver},
        {"a quotation mark inside an unquoted name", L"C:\\dl\\se\"tup.exe /SILENT", copy + L" /SILENT" + kHandOver},
        {"an unclosed quoted name is all name", L"\"C:\\dl\\setup.exe /SILENT", copy + kHandOver},
        {"backslashes and an unclosed quote kept", L"setup.exe /INSTDIR=\"C:\\a b\\\\\" /INSTDIR=\"x",
         copy + L" /INSTDIR=\"C:\\a b\\\\\" /INSTDIR=\"x" + kHandOver},
        {"non-ASCII and a surrogate pair", L"setup.exe /INSTDIR=\"C:\\\u30D9\u30EB\u30C8 \U0001F600\"",
         copy + L" /INSTDIR=\"C:\\\u30D9\u30EB\u30C8 \U0001F600\"" + kHandOver},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded<wchar_t> line(kCmdLineWideSize);
        int n = BuildRelocatedCommandLine(line.get(), kCmdLineWideSize, kCopy, c.original, kProgramFolder, kStartFolder);
        ASSERT_EQ(static_cast<int>(c.expected.size()), n);
        EXPECT_EQ(c.expected, std::wstring(line.get())) << vt::Narrow(line.get());
        EXPECT_TRUE(line.GuardIntact());
    }
}

// The buffer holds 1024 units with the terminator: a line of 1023 fits, one
// of 1024 is refused whole, whichever part is the one that overflows (the
// arguments, or the start folder at the very end: a cut one would be
// another folder).
TEST(RelocatedCommandLine, ALineThatDoesNotFitIsRefusedNotCut)
{
    const std::wstring copyPart = std::wstring(L"\"") + kCopy + L"\" ";
    for (bool longStart : {false, true}) {
        for (int total : {kCmdLineWideSize - 1, kCmdLineWideSize, kCmdLineWideSize + 40}) {
            SCOPED_TRACE(std::to_string(total) + (longStart ? ", the start folder grows" : ", the arguments grow"));
            std::wstring arguments = L"/SILENT";
            std::wstring start = kStartFolder;
            int rest = total - static_cast<int>(copyPart.size() + arguments.size() + kHandOver.size());
            (longStart ? start : arguments) += std::wstring(rest, L'x');
            std::wstring original = L"setup.exe " + arguments;
            Guarded<wchar_t> line(kCmdLineWideSize);
            int n = BuildRelocatedCommandLine(line.get(), kCmdLineWideSize, kCopy, original.c_str(), kProgramFolder,
                                              start.c_str());
            if (total < kCmdLineWideSize) {
                EXPECT_EQ(total, n);
                EXPECT_EQ(copyPart + arguments + kHandOverW.text + kProgramFolder + kHandOverSeparator + start, line.get());
            } else {
                EXPECT_EQ(-1, n);
                EXPECT_EQ(L'\0', line[0]);
            }
            EXPECT_TRUE(line.GuardIntact());
        }
    }
    // A copy's path alone too long for the buffer.
    std::wstring longCopy(kCmdLineWideSize, L'c');
    Guarded<wchar_t> line(kCmdLineWideSize);
    EXPECT_EQ(-1, BuildRelocatedCommandLine(line.get(), kCmdLineWideSize, longCopy.c_str(), L"setup.exe",
                                            kProgramFolder, kStartFolder));
    EXPECT_TRUE(line.GuardIntact());
}

// The copy reads back exactly the two folders of the line it was given,
// whatever the user's own arguments hold; a line without the hand-over (a
// copy started by hand with the plain marker) has none.
TEST(HandedOverFolders, AreReadBackFromTheCopysLine)
{
    const std::wstring longest = L"C:\\" + std::wstring(kPathWideSize - 4, L'f'); // 259 units
    struct {
        const char* name;
        std::wstring line;
        bool found;
        std::wstring program, start;
    } cases[] = {
        {"as built", L"\"C:\\T\\setup.exe\" /SILENT /INSTDIR=\"a|b\"" + kHandOver, true, kProgramFolder,
         kStartFolder},
        {"an unclosed quotation mark of the user's", L"x /INSTDIR=\"C:\\V" + kHandOver, true, kProgramFolder,
         kStartFolder},
        {"a drive root", L"x /TEMPDIR=C:\\|C:\\", true, L"C:\\", L"C:\\"},
        {"the start folder unknown", L"x /TEMPDIR=C:\\p|", true, L"C:\\p", L""},
        {"the longest folders", L"x /TEMPDIR=" + longest + L"|" + longest, true, longest, longest},
        {"a program folder too long", L"x /TEMPDIR=" + longest + L"f|C:\\s", false, L"", L""},
        {"a start folder too long", L"x /TEMPDIR=C:\\p|" + longest + L"f", false, L"", L""},
        {"the plain marker", L"x /SILENT /TEMPDIR", false, L"", L""},
        {"no bar", L"x /TEMPDIR=C:\\p", false, L"", L""},
        {"no program folder", L"x /TEMPDIR=|C:\\s", false, L"", L""},
        {"lower case", L"x /tempdir=C:\\p|C:\\s", false, L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded<wchar_t> program(kPathWideSize), start(kPathWideSize);
        ASSERT_EQ(c.found, ReadHandedOverFolders(c.line.c_str(), program.get(), start.get()));
        if (c.found) {
            EXPECT_EQ(c.program, program.get());
            EXPECT_EQ(c.start, start.get());
        }
        EXPECT_TRUE(program.GuardIntact());
        EXPECT_TRUE(start.GuardIntact());
    }
}

// --- The fresh folder ------------------------------------------------------------------------

// The values the next draws give, and how many were taken.
std::vector<uint64_t> script;
size_t drawn = 0;
bool failDraw = false;

bool ScriptedDraw(uint64_t* value)
{
    if (failDraw)
        return false;
    *value = script[drawn < script.size() ? drawn : script.size() - 1];
    drawn++;
    return true;
}

class RelocationFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        drawn = 0;
        failDraw = false;
    }
    int Create(std::vector<uint64_t> values, const std::wstring& parent, int size = kPathWideSize)
    {
        script = std::move(values);
        folder_.assign(size + 16, L'#');
        return CreateRelocationFolder(parent.c_str(), folder_.data(), size, ScriptedDraw);
    }
    std::wstring Made() const { return folder_.c_str(); }
    vt::TestFolder temp_{L"startup-relocation"};
    std::wstring folder_;
};

TEST_F(RelocationFolder, IsNamedForTheValueInLowerCaseHexWithoutLeadingZeros)
{
    struct {
        uint64_t value;
        const wchar_t* name;
    } cases[] = {
        {0, L"vtinst-0"},
        {0xABC, L"vtinst-abc"},
        {0x0123456789ABCDEFull, L"vtinst-123456789abcdef"},
        {0xFFFFFFFFFFFFFFFFull, L"vtinst-ffffffffffffffff"},
    };
    // GetTempPathW's form ends in a backslash; the name follows one backslash either way.
    for (const std::wstring& parent : {temp_.Path(), temp_.Path() + L"\\"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(vt::Narrow(parent + L" " + c.name));
            const std::wstring expected = temp_ / c.name;
            EXPECT_EQ(static_cast<int>(expected.size()), Create({c.value}, parent));
            EXPECT_EQ(expected, Made());
            EXPECT_TRUE(GetFileAttributesW(expected.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
            RemoveDirectoryW(expected.c_str());
        }
    }
}

TEST_F(RelocationFolder, AnExistingFolderOfTheDrawnNameIsLeftAlone)
{
    const std::wstring taken = temp_ / L"vtinst-abc";
    ASSERT_TRUE(CreateDirectoryW(taken.c_str(), nullptr));
    ASSERT_TRUE(vt::WriteBytes(taken + L"\\keep.txt", "someone else's"));
    // A file of a drawn name blocks that name too.
    ASSERT_TRUE(vt::WriteBytes(temp_ / L"vtinst-bcd", "a file"));

    EXPECT_GT(Create({0xabc, 0xbcd, 0xdef}, temp_.Path()), 0);
    EXPECT_EQ(temp_ / L"vtinst-def", Made());
    EXPECT_EQ(3u, drawn) << "a new value for every attempt";
    std::string kept;
    EXPECT_TRUE(vt::ReadBytes(taken + L"\\keep.txt", &kept));
    EXPECT_EQ("someone else's", kept);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((temp_ / L"vtinst-def\\keep.txt").c_str()));
}

// Each failure leaves no folder behind and the empty text in the output.
TEST_F(RelocationFolder, FailsWithoutMakingAFolder)
{
    ASSERT_TRUE(CreateDirectoryW((temp_ / L"vtinst-abc").c_str(), nullptr));
    const std::wstring parent = temp_.Path() + L"\\";
    const int fits = static_cast<int>((temp_ / L"vtinst-abcd").size()) + 1;
    struct {
        const char* name;
        std::vector<uint64_t> values;
        std::wstring parent;
        int size;
        bool failing;
        size_t draws;
    } cases[] = {
        // A broken source that gives one existing name for ever must not hang the start.
        {"every name drawn exists", {0xabc}, parent, kPathWideSize, false, size_t(kRelocationFolderAttempts)},
        {"no parent folder", {0x1}, temp_ / L"missing", kPathWideSize, false, 1},
        {"no random value", {0x1}, parent, kPathWideSize, true, 0},
        // vtinst-abcd one unit too long: never cut to the existing vtinst-abc.
        {"the name does not fit", {0xabcd}, parent, fits - 1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drawn = 0;
        failDraw = c.failing;
        EXPECT_EQ(-1, Create(c.values, c.parent, c.size));
        EXPECT_EQ(L"", Made());
        EXPECT_EQ(c.draws, drawn);
        EXPECT_FALSE(vt::Exists(temp_ / L"vtinst-1"));
        EXPECT_FALSE(vt::Exists(temp_ / L"vtinst-abcd"));
        EXPECT_EQ(std::wstring(16, L'#'), folder_.substr(c.size, 16)) << "written past the size";
    }
    failDraw = false;
    drawn = 0;
    EXPECT_EQ(fits - 1, Create({0xabcd}, parent, fits)) << "the exact size fits";
}

TEST(SystemRandom, GivesAFreshValueEveryTime)
{
    std::vector<uint64_t> values(4);
    for (uint64_t& v : values)
        ASSERT_TRUE(DrawSystemRandom(&v));
    for (size_t i = 0; i < values.size(); i++)
        for (size_t j = i + 1; j < values.size(); j++)
            EXPECT_NE(values[i], values[j]);
}

} // namespace
