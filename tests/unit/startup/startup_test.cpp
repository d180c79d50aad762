// The command line of a start before the setup dialog exists: the /INSTDIR=
// value and what the start then does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "startup.h"

namespace {

// One row of the /INSTDIR= table: a command line, whether a value is taken from it, and the text
// that must then be stored. Rows that are refused leave value empty, and the test does not read it
// for them.
struct DirCase {
    // Also becomes the gtest parameter name, so it has to be unique in its table and made of
    // letters, digits or underscores.
    const char* name;
    std::string cmd;
    bool taken;
    std::string value; // when taken
};

// Must stay above kDirCases, whose rows copy it while they are initialized, in order of
// definition.
const std::string kLongest(kPathUtf8Size - 1, 'a'); // fills the buffer with its terminator

// An overlong value is refused, not cut: kLongest with one more byte gives false. In
// EmptyBeforeABlank the blank directly after the equals sign ends the value at length zero, so the
// path behind it is not picked up.
const DirCase kDirCases[] = {
    {"QuotedWithBlanks", R"("C:\setup.exe" /INSTDIR="C:\My Apps\Velto" /SILENT)", true, R"(C:\My Apps\Velto)"},
    {"QuotedAtTheStart", R"(/INSTDIR="D:\x")", true, R"(D:\x)"},
    {"UnquotedEndsAtTheFirstBlank", R"(setup.exe /INSTDIR=C:\My Apps)", true, R"(C:\My)"},
    {"UnquotedToTheEnd", R"(setup.exe /INSTDIR=C:\Velto)", true, R"(C:\Velto)"},
    {"Utf8KeptByteForByte", "setup.exe /INSTDIR=\"C:\\\xe3\x83\x99\xe3\x83\xab\xe3\x83\x88\"", true,
     "C:\\\xe3\x83\x99\xe3\x83\xab\xe3\x83\x88"},
    {"FirstOccurrenceWins", R"(/INSTDIR=C:\a /INSTDIR=C:\b)", true, R"(C:\a)"},
    {"LongestThatFits", "/INSTDIR=" + kLongest, true, kLongest},
    {"QuotedLongestThatFits", "/INSTDIR=\"" + kLongest + "\" /SILENT", true, kLongest},
    {"OneByteTooLong", "/INSTDIR=" + kLongest + "a", false, ""},
    {"QuotedOneByteTooLong", "/INSTDIR=\"" + kLongest + "a\"", false, ""},
    {"UnclosedQuote", R"(setup.exe /INSTDIR="C:\Velto /SILENT)", false, ""},
    {"EmptyAtTheEnd", "setup.exe /INSTDIR=", false, ""},
    {"EmptyBeforeABlank", "setup.exe /INSTDIR= C:\\Velto", false, ""},
    {"EmptyQuoted", R"(setup.exe /INSTDIR="" /SILENT)", false, ""},
    {"Absent", "setup.exe /SILENT", false, ""},
    {"LowerCaseIsNotTheOption", R"(setup.exe /instdir=C:\Velto)", false, ""},
    {"EmptyCommandLine", "", false, ""},
};

void PrintTo(const DirCase& c, std::ostream* os)
{
    *os << c.name;
}

class InstallDir : public ::testing::TestWithParam<DirCase> {};

// The buffer is followed by guard bytes; a refused value leaves it untouched.
TEST_P(InstallDir, TakesTheValueOrRefusesIt)
{
    const DirCase& c = GetParam();
    constexpr int kGuard = 16;
    // Both the usable part and the 16 guard bytes start as 0xCD, so a stray write shows wherever
    // it lands.
    std::string buffer(kPathUtf8Size + kGuard, '\xCD');
    // The guard is left out of the capacity; the function is told of kPathUtf8Size bytes.
    bool taken = InstallDirFromCommandLine(c.cmd.c_str(), buffer.data(), kPathUtf8Size);
    EXPECT_EQ(taken, c.taken);
    if (c.taken) {
        EXPECT_EQ(std::string(buffer.data()), c.value);
        // For D:\x the text takes bytes 0 to 3 and the terminator byte 4, so everything from byte
        // 5 on must still be 0xCD.
        EXPECT_EQ(buffer.substr(c.value.size() + 1), std::string(buffer.size() - c.value.size() - 1, '\xCD'))
            << "written past the terminator";
    } else {
        // The comparison includes byte 0, so a refusal may not even store an empty text.
        EXPECT_EQ(buffer, std::string(buffer.size(), '\xCD')) << "a refused value was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallDir, ::testing::ValuesIn(kDirCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The capacity is the one given, not the buffer's usual size.
TEST(InstallDirCapacity, IsTheSizeGiven)
{
    char out[8];
    memset(out, '\xCD', sizeof(out));
    // Eight characters and the terminator need nine bytes, one more than given; the seven of the
    // second call fill the array exactly.
    EXPECT_FALSE(InstallDirFromCommandLine("/INSTDIR=abcdefgh", out, 8));
    EXPECT_EQ(out[0], '\xCD');
    EXPECT_TRUE(InstallDirFromCommandLine("/INSTDIR=abcdefg", out, 8));
    EXPECT_STREQ(out, "abcdefg");
}

// One row for PlanStart: the command line and the action, silent flag and folder it must lead to.
struct PlanCase {
    const char* name;
    const char* cmd; // null: the command line could not be converted
    StartAction action;
    bool silent;
    const char* folder; // for Install
};

// Without a usable folder the outcome depends on /SILENT: the same unclosed quote gives Usage
// without it and Refuse with it. /HELP wins over both, yet HelpBeatsSilent still expects the
// silent flag to be set.
const PlanCase kPlanCases[] = {
    {"NothingShowsTheUsage", "setup.exe", StartAction::Usage, false, ""},
    {"UnconvertibleShowsTheUsage", nullptr, StartAction::Usage, false, ""},
    {"Help", "setup.exe /HELP", StartAction::Usage, false, ""},
    {"FolderInstalls", R"(setup.exe /INSTDIR=C:\Velto)", StartAction::Install, false, R"(C:\Velto)"},
    {"SilentFolderInstallsSilently", R"(setup.exe /SILENT /INSTDIR="C:\a b")", StartAction::Install, true, R"(C:\a b)"},
    {"SilentAfterTheFolder", R"(setup.exe /INSTDIR="C:\a b" /SILENT)", StartAction::Install, true, R"(C:\a b)"},
    {"SilentIsASubstring", R"(setup.exe /SILENTX /INSTDIR=C:\V)", StartAction::Install, true, R"(C:\V)"},
    {"SilentWithoutFolderRefuses", "setup.exe /SILENT", StartAction::Refuse, true, ""},
    {"SilentWithUnclosedQuoteRefuses", R"(setup.exe /SILENT /INSTDIR="C:\V)", StartAction::Refuse, true, ""},
    {"SilentWithEmptyFolderRefuses", "setup.exe /SILENT /INSTDIR=", StartAction::Refuse, true, ""},
    {"HelpBeatsTheFolder", R"(setup.exe /INSTDIR=C:\V /HELP)", StartAction::Usage, false, ""},
    {"HelpBeatsSilent", R"(setup.exe /HELP /SILENT /INSTDIR=C:\V)", StartAction::Usage, true, ""},
    {"LowerCaseOptionsAreIgnored", R"(setup.exe /silent /help /instdir=C:\V)", StartAction::Usage, false, ""},
    {"UnclosedQuoteShowsTheUsage", R"(setup.exe /INSTDIR="C:\V)", StartAction::Usage, false, ""},
};

void PrintTo(const PlanCase& c, std::ostream* os)
{
    *os << c.name;
}

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, FollowsTheCommandLine)
{
    const PlanCase& c = GetParam();
    StartPlan plan;
    // The fill keeps a field that PlanStart leaves unset from passing as zero or false. Filling by
    // bytes requires StartPlan to stay trivially copyable.
    memset(&plan, 0xCD, sizeof(plan));
    PlanStart(c.cmd, &plan);
    EXPECT_EQ(static_cast<int>(plan.action), static_cast<int>(c.action));
    EXPECT_EQ(plan.silent, c.silent);
    // The folder is compared for Install alone; the empty folder in the other rows is a
    // placeholder and states no expectation.
    if (c.action == StartAction::Install) {
        EXPECT_STREQ(plan.folder, c.folder);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Plan, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
