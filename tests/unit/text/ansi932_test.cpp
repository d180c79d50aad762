// The ANSI forms under the double-byte code page 932.  This program runs
// with a Japanese locale (LC_ALL, set by its CMakeLists.txt), which gives the
// process that ANSI code page.
#include "text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "guarded.h"

namespace {

// 0x95 0x5C is a character whose trail byte is a backslash.
const char* const kHyo = "\x95\x5C";

class TextAnsi932 : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(932u, GetACP()) << "run with LC_ALL=ja_JP.UTF-8 (Wine takes the code page from LC_CTYPE)"; }
};

TEST_F(TextAnsi932, JoinPathAnsiKnowsTrailBytes)
{
    const struct {
        std::string folder;
        const char* joined;
    } cases[] = {
        {std::string("C:\\") + kHyo, "C:\\\x95\x5C\\a.exe"},     // trail byte 0x5C: needs one
        {kHyo, "\x95\x5C\\a.exe"},                              // length 2, all one character
        {std::string("C:\\a") + kHyo, "C:\\a\x95\x5C\\a.exe"},
        {std::string("C:\\\x82\xA0") + kHyo, "C:\\\x82\xA0\x95\x5C\\a.exe"},
        {"C:\\dir\\", "C:\\dir\\a.exe"},                         // a real backslash
        {"\\", "\\a.exe"},                                       // lone backslash
        {std::string("C:\\") + kHyo + "\\", "C:\\\x95\x5C\\a.exe"},
        // 0x95 0x95 is one character, so the 0x5C after it is a real
        // backslash even though the byte before it could be a lead byte.
        {"C:\\\x95\x95\\", "C:\\\x95\x95\\a.exe"},
        {"C:\\\x81\x81\\", "C:\\\x81\x81\\a.exe"},
        // A lead byte before the terminator is no pair.
        {"\x95", "\x95\\a.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        Guarded<char> buf(kPathUtf8Size);
        EXPECT_EQ(static_cast<int>(strlen(c.joined)), JoinPathAnsi(buf.get(), c.folder.c_str(), "a.exe", kPathUtf8Size));
        EXPECT_STREQ(c.joined, buf.get());
        EXPECT_TRUE(buf.GuardIntact());

        // The same with the folder already in the destination.
        Guarded<char> inPlace(kPathUtf8Size);
        strcpy(inPlace.get(), c.folder.c_str());
        EXPECT_EQ(static_cast<int>(strlen(c.joined)), JoinPathAnsi(inPlace.get(), nullptr, "a.exe", kPathUtf8Size));
        EXPECT_STREQ(c.joined, inPlace.get());
    }
}

// The separator a trail byte asks for counts against the size like any other byte.
TEST_F(TextAnsi932, JoinPathAnsiCountsTheSeparatorAfterATrailByte)
{
    const std::string folder = std::string("C:\\") + kHyo; // 5 bytes, needs a separator
    const struct {
        int size;
        int result;
        const char* joined;
    } cases[] = {
        {12, 11, "C:\\\x95\x5C\\a.exe"}, // exactly: 5 + 1 + 5 and the terminator
        {11, -1, ""},                    // would fit without the separator, not with it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Guarded<char> buf(c.size);
        EXPECT_EQ(c.result, JoinPathAnsi(buf.get(), folder.c_str(), "a.exe", c.size));
        EXPECT_STREQ(c.joined, buf.get());
        EXPECT_TRUE(buf.GuardIntact());
    }
}

TEST_F(TextAnsi932, WideToAnsiBufCutsWholeDoubleByteCharacters)
{
    const struct {
        const wchar_t* src;
        int size;
        int result;
        const char* stored;
    } cases[] = {
        {L"日本", 5, 4, "\x93\xFA\x96\x7B"},
        {L"日本", 4, 2, "\x93\xFA"},
        {L"日本", 3, 2, "\x93\xFA"},
        {L"日本", 2, 0, ""},
        {L"日本", 1, 0, ""},
        {L"a日", 3, 1, "a"},
        {L"日a", 4, 3, "\x93\xFA" "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Guarded<char> buf(c.size);
        EXPECT_EQ(c.result, WideToAnsiBuf(c.src, buf.get(), c.size));
        EXPECT_STREQ(c.stored, buf.get());
        EXPECT_TRUE(buf.GuardIntact());
    }
    EXPECT_EQ(5, WideToAnsiBuf(L"日本", nullptr, 0));
}

TEST_F(TextAnsi932, AnsiToWideAndUtf8ToAnsi)
{
    Guarded<wchar_t> buf(3);
    EXPECT_EQ(2, AnsiToWideBuf("\x93\xFA\x96\x7B", buf.get(), 3));
    EXPECT_EQ(std::wstring(L"日本"), buf.get());
    EXPECT_EQ(1, AnsiToWideBuf("\x93\xFA\x96\x7B", buf.get(), 2));
    EXPECT_EQ(std::wstring(L"日"), buf.get());
    EXPECT_TRUE(buf.GuardIntact());

    std::unique_ptr<char[]> ansi(Utf8ToAnsi("C:\\日本\\表"));
    EXPECT_STREQ("C:\\\x93\xFA\x96\x7B\\\x95\x5C", ansi.get());
    EXPECT_STREQ("\x93\xFA\x96\x7B", Utf8ToAnsiTemp("日本"));
    std::unique_ptr<wchar_t[]> wide(AnsiToWide("\x95\x5C"));
    EXPECT_EQ(std::wstring(L"表"), wide.get());
    std::unique_ptr<char[]> back(WideToAnsi(L"表"));
    EXPECT_STREQ(kHyo, back.get());
}

} // namespace
