// Conversions, formatting (bounded and whole), copying, joins, the program
// name rule of command lines, the version test and debug lines.
#include "text.h"

#include "cmdargs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <ostream>
#include <regex>
#include <string>

#include "guarded.h"
#include "testlib.h"

namespace {

// Each character is a surrogate pair, so a cut after an odd number of units would leave half a
// character.
const wchar_t* kClef2W = L"\U0001D11E\U0001D11E"; // two characters, four units
const char* kClef = "\xF0\x9D\x84\x9E";            // one of them in UTF-8

// --- Conversions into a caller's buffer -----------------------------------------

struct ToUtf8Case {
    // Used as the gtest parameter name, hence underscores in place of blanks; it must be unique
    // within the table.
    const char* label;
    const wchar_t* src;
    // Passed on unchanged, zero and negative values included; it counts bytes with the terminator.
    int size;
    bool nullDst;
    // Leaves out the terminator when text is stored but includes it when the call measures: four
    // three-byte characters give 12 when stored and 13 when measured.
    int result;
    const char* stored; // null: the buffer must be untouched
};

// Size 8 leaves seven bytes for text, so two three-byte characters (6) fit and a third (9) does
// not. In mixed_cut_before_pair, size 5 leaves four bytes; "a" takes one and the next character
// needs four, so it is dropped whole. The lone surrogate turns into the three bytes of U+FFFD,
// giving 1 + 3 + 1 = 5.
const ToUtf8Case kToUtf8[] = {
    {"three_byte_cut", L"あいうえ", 8, false, 6, "あい"},
    {"three_byte_one_short", L"あいうえ", 12, false, 9, "あいう"},
    {"three_byte_exact", L"あいうえ", 13, false, 12, "あいうえ"},
    {"size_1", L"あいうえ", 1, false, 0, ""},
    {"size_0_measures", L"あいうえ", 0, false, 13, nullptr},
    {"null_dst_measures", L"あいうえ", 8, true, 13, nullptr},
    {"null_dst_size_0", L"あいうえ", 0, true, 13, nullptr},
    {"negative_size", L"あいうえ", -1, false, 0, nullptr},
    {"null_dst_negative", L"あいうえ", -5, true, 0, nullptr},
    {"four_byte_cut", kClef2W, 8, false, 4, kClef},
    {"four_byte_exact", kClef2W, 9, false, 8, "\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E"},
    {"four_byte_no_room", kClef2W, 4, false, 0, ""},
    {"mixed_cut_before_pair", L"a\U0001D11Eb", 5, false, 1, "a"},
    {"mixed_fits", L"a\U0001D11Eb", 7, false, 6, "a\xF0\x9D\x84\x9E" "b"},
    {"empty", L"", 4, false, 0, ""},
    {"lone_surrogate_replaced", L"a\xD800z", 16, false, 5, "a\xEF\xBF\xBDz"},
};

// Parameter names in test listings, instead of byte dumps.
void PrintTo(const ToUtf8Case& c, std::ostream* os)
{
    *os << c.label;
}

class TextWideToUtf8Buf : public testing::TestWithParam<ToUtf8Case> {};

// Runs one row and checks the stored text, the returned length and the memory behind the buffer
// together, since a correct text alone would not reveal an overrun.
TEST_P(TextWideToUtf8Buf, CutsAtCharacterBoundaries)
{
    const ToUtf8Case& c = GetParam();
    // Sizes of zero or less cannot size a buffer, so those rows get eight bytes that must remain
    // as they were.
    Guarded<char> buf(c.size > 0 ? c.size : 8);
    int result = WideToUtf8Buf(c.src, c.nullDst ? nullptr : buf.get(), c.size);
    EXPECT_EQ(c.result, result);
    // Covers measuring calls and negative sizes: neither may write, not even a terminator.
    if (!c.stored) {
        EXPECT_TRUE(buf.Untouched());
        // Leaves here because the checks below would read the null stored pointer.
        return;
    }
    EXPECT_STREQ(c.stored, buf.get());
    // Ties the result to the table's text, so a row whose number and text disagree fails as well.
    EXPECT_EQ(static_cast<int>(strlen(c.stored)), result);
    EXPECT_TRUE(buf.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, TextWideToUtf8Buf, testing::ValuesIn(kToUtf8),
                         [](const auto& info) { return std::string(info.param.label); });

// The opposite direction: src is UTF-8, while size and result count wide units.
struct ToWideCase {
    const char* label;
    // Bytes of UTF-8, which may be malformed, as in the invalid_byte_replaced row.
    const char* src;
    int size;
    bool nullDst;
    int result;
    const wchar_t* stored; // null: untouched
};

// The same two characters as kClef2W: eight bytes here, four units there.
const char* kClef2 = "\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E";

// Size 4 leaves three units, enough for one pair and half of the next, so the half is dropped and
// the result is 2. Size 3 holds exactly one pair, and size 2 has room for one half, which gives
// the empty text. The invalid byte 0xFF becomes U+FFFD instead of ending the conversion.
const ToWideCase kToWide[] = {
    {"three_byte_cut", "あいう", 2, false, 1, L"あ"},
    {"three_byte_one_short", "あいう", 3, false, 2, L"あい"},
    {"three_byte_exact", "あいう", 4, false, 3, L"あいう"},
    {"size_1", "あいう", 1, false, 0, L""},
    {"size_0_measures", "あいう", 0, false, 4, nullptr},
    {"null_dst_measures", "あいう", 3, true, 4, nullptr},
    {"negative_size", "あいう", -1, false, 0, nullptr},
    {"pair_exact", kClef2, 5, false, 4, kClef2W},
    {"pair_cut_whole", kClef2, 4, false, 2, L"\U0001D11E"},
    {"pair_cut_even", kClef2, 3, false, 2, L"\U0001D11E"},
    {"pair_no_room", kClef2, 2, false, 0, L""},
    {"invalid_byte_replaced", "a\xFF" "b", 8, false, 3, L"a\xFFFD" L"b"},
};

void PrintTo(const ToWideCase& c, std::ostream* os)
{
    *os << c.label;
}

class TextUtf8ToWideBuf : public testing::TestWithParam<ToWideCase> {};

// The same checks as for the narrow buffer, with lengths in wide units.
TEST_P(TextUtf8ToWideBuf, CutsAtCharacterBoundaries)
{
    const ToWideCase& c = GetParam();
    // As above, rows without a usable size get eight units to watch.
    Guarded<wchar_t> buf(c.size > 0 ? c.size : 8);
    int result = Utf8ToWideBuf(c.src, c.nullDst ? nullptr : buf.get(), c.size);
    EXPECT_EQ(c.result, result);
    // A null stored text means that the call measured or refused, so the buffer must keep its
    // fill.
    if (!c.stored) {
        EXPECT_TRUE(buf.Untouched());
        return;
    }
    EXPECT_EQ(std::wstring(c.stored), std::wstring(buf.get()));
    EXPECT_EQ(static_cast<int>(wcslen(c.stored)), result);
    EXPECT_TRUE(buf.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, TextUtf8ToWideBuf, testing::ValuesIn(kToWide),
                         [](const auto& info) { return std::string(info.param.label); });

// The ANSI forms over ASCII here; the double-byte cuts run in the
// code-page-932 program.
TEST(TextAnsiBuf, AsciiRoundTripAndCut)
{
    Guarded<char> narrow(4);
    EXPECT_EQ(3, WideToAnsiBuf(L"abc", narrow.get(), 4));
    EXPECT_STREQ("abc", narrow.get());
    // Reuses the buffer with a smaller size: two characters and the terminator go into three
    // bytes.
    EXPECT_EQ(2, WideToAnsiBuf(L"abcdef", narrow.get(), 3));
    EXPECT_STREQ("ab", narrow.get());
    // The first call rightly filled bytes 0 to 3, so the untouched part starts at byte 4.
    EXPECT_TRUE(narrow.UntouchedFrom(4));
    // A null destination with size 0 measures: six characters and the terminator.
    EXPECT_EQ(7, WideToAnsiBuf(L"abcdef", nullptr, 0));

    Guarded<wchar_t> wide(4);
    EXPECT_EQ(3, AnsiToWideBuf("abc", wide.get(), 4));
    EXPECT_EQ(std::wstring(L"abc"), wide.get());
    // Size 3 again leaves room for two characters, although the buffer has four units.
    EXPECT_EQ(2, AnsiToWideBuf("abcdef", wide.get(), 3));
    EXPECT_EQ(std::wstring(L"ab"), wide.get());
    EXPECT_TRUE(wide.GuardIntact());
    EXPECT_EQ(7, AnsiToWideBuf("abcdef", nullptr, 0));
}

// --- Allocating conversions -----------------------------------------------------------

TEST(TextAllocating, EmptyTextGivesNewEmptyText)
{
    // The caller owns the returned array and frees it with delete[], which is what unique_ptr of
    // an array type does here.
    std::unique_ptr<wchar_t[]> a(Utf8ToWide(""));
    std::unique_ptr<wchar_t[]> b(Utf8ToWide(""));
    ASSERT_NE(nullptr, a.get());
    ASSERT_NE(nullptr, b.get());
    // Two empty results must be separate allocations; one shared empty text would be freed twice.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(L'\0', a[0]);

    std::unique_ptr<char[]> n(WideToUtf8(L""));
    ASSERT_NE(nullptr, n.get());
    EXPECT_EQ('\0', n[0]);
    std::unique_ptr<char[]> ansi(Utf8ToAnsi(""));
    ASSERT_NE(nullptr, ansi.get());
    EXPECT_EQ('\0', ansi[0]);
}

// A null source yields a new empty text, not a null pointer, so callers can read and free the
// result in the usual way.
TEST(TextAllocating, UnconvertibleSourceGivesEmptyText)
{
    std::unique_ptr<wchar_t[]> w(Utf8ToWide(nullptr));
    ASSERT_NE(nullptr, w.get());
    EXPECT_EQ(L'\0', w[0]);
    std::unique_ptr<char[]> n(WideToUtf8(nullptr));
    ASSERT_NE(nullptr, n.get());
    EXPECT_EQ('\0', n[0]);
}

TEST(TextAllocating, ConvertsWholeTextExactly)
{
    // Long enough that a size off by one anywhere would cut or overrun.
    std::wstring wide;
    // Cycles through characters of three, four and one UTF-8 bytes. The 3000 characters make 1000
    // + 2000 + 1000 = 4000 units and 3000 + 4000 + 1000 = 8000 bytes, so sizing one encoding by
    // the length of the other would fail.
    for (int i = 0; i < 3000; i++)
        wide += (i % 3 == 0) ? L"日" : (i % 3 == 1) ? L"\U0001D11E" : L"a";
    std::string utf8 = vt::Narrow(wide);

    std::unique_ptr<wchar_t[]> w(Utf8ToWide(utf8.c_str()));
    EXPECT_EQ(wide, std::wstring(w.get()));
    std::unique_ptr<char[]> n(WideToUtf8(wide.c_str()));
    EXPECT_EQ(utf8, std::string(n.get()));

    // Plain ASCII keeps the ANSI forms independent of the code page the process happens to run
    // under.
    std::unique_ptr<wchar_t[]> aw(AnsiToWide("plain ascii"));
    EXPECT_EQ(std::wstring(L"plain ascii"), aw.get());
    std::unique_ptr<char[]> wa(WideToAnsi(L"plain ascii"));
    EXPECT_STREQ("plain ascii", wa.get());
    std::unique_ptr<char[]> ua(Utf8ToAnsi("plain ascii"));
    EXPECT_STREQ("plain ascii", ua.get());
}

// --- Rings ------------------------------------------------------------------------------

TEST(TextRing, EightResultsStayValidTogether)
{
    // These pointers belong to the rings, so the test frees none of them.
    const wchar_t* wide[8];
    const char* narrow[8];
    const char* ansi[8];
    for (int i = 0; i < 8; i++) {
        std::string text = "text-" + std::to_string(i) + "-日本";
        wide[i] = Utf8ToWideTemp(text.c_str());
        // The widened argument is gone after this statement, so the result read later must be the
        // ring's own text.
        narrow[i] = WideToUtf8Temp(vt::Widen(text).c_str());
        ansi[i] = Utf8ToAnsiTemp(("ansi-" + std::to_string(i)).c_str());
    }
    // A separate loop, run once all results exist: checking inside the first loop would miss a
    // later call that overwrote an earlier result.
    for (int i = 0; i < 8; i++) {
        std::string text = "text-" + std::to_string(i) + "-日本";
        EXPECT_EQ(vt::Widen(text), wide[i]) << i;
        EXPECT_EQ(text, narrow[i]) << i;
        EXPECT_EQ("ansi-" + std::to_string(i), ansi[i]) << i;
    }
}

TEST(TextRing, RingsAreSeparate)
{
    // Many calls of one ring must not free the results of another.
    const wchar_t* kept = Utf8ToWideTemp("kept");
    // Twenty calls go past the eight results that a ring keeps, so both other rings have reused
    // their places while kept must still be readable.
    for (int i = 0; i < 20; i++) {
        WideToUtf8Temp(L"other");
        Utf8ToAnsiTemp("other");
    }
    EXPECT_EQ(std::wstring(L"kept"), kept);
    // An empty source also gives a readable result, not a null pointer.
    const char* empty = WideToUtf8Temp(L"");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ('\0', empty[0]);
}

TEST(TextRing, FormatTempNinthCallReusesFirstBuffer)
{
    // One more than the number of slots, so that the last call has to come round to the first.
    const char* results[9];
    for (int i = 0; i < 9; i++)
        results[i] = FormatTemp("%s\r\n%d", "line", i);
    // Compares the first eight pointers pairwise; the ninth is left out because it is meant to
    // repeat one.
    for (int i = 0; i < 8; i++)
        for (int j = i + 1; j < 8; j++)
            EXPECT_NE(results[i], results[j]);
    // The ninth result is the first buffer again, so a caller may hold at most eight results at a
    // time.
    EXPECT_EQ(results[0], results[8]);
    // Read through the first pointer, which now shows the ninth text: index 8 in place of 0.
    EXPECT_STREQ("line\r\n8", results[0]);
    // Reuse must take the first slot alone; the texts of slots 1 to 7 stay as they were.
    for (int i = 1; i < 8; i++)
        EXPECT_EQ("line\r\n" + std::to_string(i), results[i]);

    // A text longer than a slot is cut inside it.
    std::string big(kFormatSlotSize + 100, 'x');
    // The text is 100 characters longer than a slot; what remains is the slot size less the
    // terminator.
    const char* cut = FormatTemp("%s", big.c_str());
    EXPECT_EQ(static_cast<size_t>(kFormatSlotSize - 1), strlen(cut));
}

// --- Formatting -----------------------------------------------------------------------------

struct BoundedCase {
    // One table serves the narrow and wide forms, so this counts bytes for one and units for the
    // other.
    int size;
    // The length actually stored, without the terminator. It is not the length the full text would
    // have needed.
    int result;
    const char* stored; // null: untouched
};

TEST(TextFormat, BoundedSizes)
{
    // The full text is "abcdefg". Size 5 keeps four characters and returns 4, and size 8 is the
    // exact fit. Sizes 1 and 0 both return 0, but size 1 stores a terminator while size 0 writes
    // nothing, so the result alone does not tell them apart.
    const BoundedCase cases[] = {
        {0, 0, nullptr}, {-3, 0, nullptr}, {1, 0, ""}, {2, 1, "a"}, {5, 4, "abcd"},
        {7, 6, "abcdef"}, {8, 7, "abcdefg"}, {100, 7, "abcdefg"},
    };
    for (const BoundedCase& c : cases) {
        SCOPED_TRACE(c.size);
        // Sizes of zero or less get four bytes whose fill must survive.
        Guarded<char> buf(c.size > 0 ? c.size : 4);
        EXPECT_EQ(c.result, FormatBounded(buf.get(), c.size, "%s%s", "abc", "defg"));
        if (!c.stored) {
            EXPECT_TRUE(buf.Untouched());
            // Skips the wide half too, which is why size 0 is repeated for the wide form after the
            // loop.
            continue;
        }
        EXPECT_STREQ(c.stored, buf.get());
        EXPECT_TRUE(buf.GuardIntact());

        Guarded<wchar_t> wbuf(c.size > 0 ? c.size : 4);
        EXPECT_EQ(c.result, FormatBoundedW(wbuf.get(), c.size, L"%s%s", L"abc", L"defg"));
        // The expected text is ASCII, so widening it leaves its length, and with it the result,
        // unchanged.
        EXPECT_EQ(vt::Widen(c.stored), wbuf.get());
        EXPECT_TRUE(wbuf.GuardIntact());
    }
    // The wide form with size 0, which the loop does not reach.
    Guarded<wchar_t> wbuf(4);
    EXPECT_EQ(0, FormatBoundedW(wbuf.get(), 0, L"%s", L"abc"));
    EXPECT_TRUE(wbuf.Untouched());
}

// The formatter must be the system's: MinGW's own C99 printf, which C++
// mode picks for the standard names, prints %p in lower case without
// padding and reads a wide format's %s as a narrow string.
TEST(TextFormat, FixedConversions)
{
    char buf[128];
    // Pointers print as eight upper-case hex digits with leading zeros, which fits a 32-bit
    // process; 0x12ab becomes 000012AB.
    EXPECT_EQ(8, FormatBounded(buf, sizeof buf, "%p", reinterpret_cast<void*>(0x12ab)));
    EXPECT_STREQ("000012AB", buf);
    FormatBounded(buf, sizeof buf, "%p", static_cast<void*>(nullptr));
    EXPECT_STREQ("00000000", buf);
    // An address with its top bit set must come out unsigned, and the %d behind it must still find
    // its own argument.
    FormatBounded(buf, sizeof buf, "/runas=%p,imm=%d", reinterpret_cast<void*>(0xFEDC0010u), 1);
    EXPECT_STREQ("/runas=FEDC0010,imm=1", buf);
    // %llx takes all 64 bits: the %d behind it must see 7.
    FormatBounded(buf, sizeof buf, "vtinst-%llx %d", 0x123456789abcdef0ull, 7);
    // Had %llx consumed only 32 bits, the value would be cut and %d would print its upper half in
    // place of 7.
    EXPECT_STREQ("vtinst-123456789abcdef0 7", buf);
    // Minus sign, hex, zero padding to two and four digits, and a UTF-8 text that must pass
    // through %s byte for byte.
    FormatBounded(buf, sizeof buf, "%d|%x|%02d|%04d|%s", -12, 0xBEEFu, 5, 42, "日本");
    EXPECT_STREQ("-12|beef|05|0042|日本", buf);

    wchar_t wbuf[128];
    // Counts units: 4 for the opening, 5 for the path, 1 for the bracket, a blank, and 7 for the
    // error part make 18.
    EXPECT_EQ(18, FormatBoundedW(wbuf, 128, L"dst(%s) err(%x)", L"C:\\日本", 0x20u));
    EXPECT_EQ(std::wstring(L"dst(C:\\日本) err(20)"), wbuf);
    // 0x100000000 needs 33 bits, so a 32-bit read would show up both in this field and in the 3
    // after it.
    FormatBoundedW(wbuf, 128, L"%p %llx %d", reinterpret_cast<void*>(0xab), 0x100000000ull, 3);
    EXPECT_EQ(std::wstring(L"000000AB 100000000 3"), wbuf);

    // The result is the length without the terminator: 6 + 1 + 4 = 11.
    EXPECT_EQ(11, FormatText(buf, "%s-%04d", "abcdef", 7));
    EXPECT_STREQ("abcdef-0007", buf);
    // Also 11, but in units: two characters, the equals sign and eight hex digits.
    EXPECT_EQ(11, FormatTextW(wbuf, L"%s=%p", L"日本", reinterpret_cast<void*>(1)));
    EXPECT_EQ(std::wstring(L"日本=00000001"), wbuf);
}

// --- Copying ------------------------------------------------------------------------------

TEST(TextCopy, BoundedSizes)
{
    // The source has six characters: size 7 is the exact fit, and size 8 still returns 6 because
    // the result is the copied length, not the room given.
    const BoundedCase cases[] = {
        {0, 0, nullptr}, {-1, 0, nullptr}, {1, 0, ""}, {4, 3, "abc"}, {7, 6, "abcdef"}, {8, 6, "abcdef"},
    };
    for (const BoundedCase& c : cases) {
        SCOPED_TRACE(c.size);
        Guarded<char> buf(c.size > 0 ? c.size : 4);
        EXPECT_EQ(c.result, CopyBounded(buf.get(), "abcdef", c.size));
        Guarded<wchar_t> wbuf(c.size > 0 ? c.size : 4);
        // Called before the null check below, so the sizes of zero or less are covered for the
        // wide form as well.
        EXPECT_EQ(c.result, CopyBoundedW(wbuf.get(), L"abcdef", c.size));
        if (!c.stored) {
            EXPECT_TRUE(buf.Untouched());
            EXPECT_TRUE(wbuf.Untouched());
            continue;
        }
        EXPECT_STREQ(c.stored, buf.get());
        EXPECT_EQ(vt::Widen(c.stored), wbuf.get());
        EXPECT_TRUE(buf.GuardIntact());
        EXPECT_TRUE(wbuf.GuardIntact());
    }
}

// The source is five units long, with the pair at units 2 and 3. Results count units, while the
// stored column is written in UTF-8 and widened for the comparison.
TEST(TextCopy, WideNeverSplitsASurrogatePair)
{
    const wchar_t* src = L"ab\U0001D11Ec"; // a b HIGH LOW c
    const BoundedCase cases[] = {
        {4, 2, "ab"},                        // high surrogate at size - 2: dropped
        {5, 4, "ab\xF0\x9D\x84\x9E"},       // the whole pair fits
        {6, 5, "ab\xF0\x9D\x84\x9E" "c"},
        {2, 1, "a"},
    };
    // With size 4, three units would fit and the third is a high surrogate; it is given up and the
    // result is 2, one less than the room allows.
    for (const BoundedCase& c : cases) {
        SCOPED_TRACE(c.size);
        Guarded<wchar_t> buf(c.size);
        EXPECT_EQ(c.result, CopyBoundedW(buf.get(), src, c.size));
        EXPECT_EQ(vt::Widen(c.stored), buf.get());
        EXPECT_TRUE(buf.GuardIntact());
    }
    Guarded<wchar_t> buf(2);
    EXPECT_EQ(0, CopyBoundedW(buf.get(), L"\U0001D11E", 2)); // only a high half would fit
    // The pair does not fit, so the destination must hold the empty text and not the lone half.
    EXPECT_EQ(L'\0', buf[0]);
}

// The characters start at bytes 0, 1, 4 and 8. Size 8 leaves seven bytes, which ends inside the
// four-byte character, so the cut moves back to byte 4.
TEST(TextCopy, Utf8NeverSplitsACharacter)
{
    const char* src = "a\xE3\x81\x82\xF0\x9D\x84\x9E" "b"; // a, three bytes, four bytes, b
    const BoundedCase cases[] = {
        {2, 1, "a"},
        {3, 1, "a"},                                   // one byte of three would fit
        {4, 1, "a"},                                   // two of three
        {5, 4, "a\xE3\x81\x82"},                       // the whole character fits
        {8, 4, "a\xE3\x81\x82"},                       // three bytes of four
        {9, 8, "a\xE3\x81\x82\xF0\x9D\x84\x9E"},
        {10, 9, "a\xE3\x81\x82\xF0\x9D\x84\x9E" "b"}, // no cut
        {16, 9, "a\xE3\x81\x82\xF0\x9D\x84\x9E" "b"},
        {1, 0, ""},
    };
    for (const BoundedCase& c : cases) {
        SCOPED_TRACE(c.size);
        Guarded<char> buf(c.size);
        EXPECT_EQ(c.result, CopyBoundedUtf8(buf.get(), src, c.size));
        EXPECT_STREQ(c.stored, buf.get());
        EXPECT_TRUE(buf.GuardIntact());
    }
}

// The capacity covers the whole buffer, old text included, while the result counts just the units
// added. With "abc" and capacity 6, two units and the terminator fit, so the result is 2.
TEST(TextCopy, AppendBoundedW)
{
    struct Case {
        const wchar_t* start;
        // Smaller than the real buffer, so that writes past the stated capacity can be seen.
        int capacity;
        int result;
        const wchar_t* text;
    } cases[] = {
        {L"abc", 10, 3, L"abcdef"},
        {L"abc", 6, 2, L"abcde"},
        {L"abc", 4, 0, L"abc"},  // full: only room for the terminator
        {L"abcde", 4, 0, L"abcde"}, // already past the capacity: nothing touched
        {L"", 3, 2, L"de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Sixteen units in each row, since one starting text is longer than its stated capacity
        // and still needs real storage.
        Guarded<wchar_t> buf(16);
        wcscpy(buf.get(), c.start);
        size_t startLen = wcslen(c.start);
        EXPECT_EQ(c.result, AppendBoundedW(buf.get(), L"def", c.capacity));
        EXPECT_EQ(std::wstring(c.text), buf.get());
        // The untouched part starts after the capacity or after the starting text with its
        // terminator, whichever is later. For "abcde" with capacity 4 that is max(4, 6) = 6.
        size_t end = std::max(static_cast<size_t>(c.capacity), startLen + 1);
        EXPECT_TRUE(buf.UntouchedFrom(end));
    }
}

// --- Whole or nothing -------------------------------------------------------------

struct WholeCase {
    // Shown in failure traces and not used as a test name, so blanks are allowed here.
    const char* label;
    int size;
    // The full length, or -1 when the text does not fit, which keeps a refusal distinct from an
    // empty text of length 0.
    int result;
    const char* stored; // null: untouched
};

// "abc" + "defg": seven units, so a size of 8 is the exact fit and 7 one
// unit short.  A refused text leaves the empty text, never a cut one.
TEST(TextWhole, FormatFitsExactlyOrLeavesTheEmptyText)
{
    // At size 7 the bounded form would keep "abcdef"; here the result is -1 and the empty text.
    // With size 0 or less there is no room even for a terminator, so the buffer must stay
    // untouched.
    const WholeCase cases[] = {
        {"fits exactly", 8, 7, "abcdefg"},
        {"room to spare", 100, 7, "abcdefg"},
        {"one unit over", 7, -1, ""},
        {"only the terminator", 1, -1, ""},
        {"size 0", 0, -1, nullptr},
        {"negative size", -3, -1, nullptr},
    };
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(c.label);
        Guarded<char> buf(c.size > 0 ? c.size : 4);
        EXPECT_EQ(c.result, FormatWhole(buf.get(), c.size, "%s%s", "abc", "defg"));
        Guarded<wchar_t> wbuf(c.size > 0 ? c.size : 4);
        // Both forms run before the null check, so the sizes without room are tested for the wide
        // one too.
        EXPECT_EQ(c.result, FormatWholeW(wbuf.get(), c.size, L"%s%s", L"abc", L"defg"));
        if (!c.stored) {
            EXPECT_TRUE(buf.Untouched());
            EXPECT_TRUE(wbuf.Untouched());
            continue;
        }
        EXPECT_STREQ(c.stored, buf.get());
        EXPECT_TRUE(buf.GuardIntact());
        EXPECT_EQ(vt::Widen(c.stored), wbuf.get());
        EXPECT_TRUE(wbuf.GuardIntact());
    }
}

TEST(TextWhole, FormatRefusesRatherThanCutAtACharacterBoundary)
{
    // "a" and a three-byte character: the bounded form would keep "a".
    Guarded<char> buf(5);
    // One byte and three more make four, which leaves no place for the terminator in a size of 4.
    EXPECT_EQ(-1, FormatWhole(buf.get(), 4, "a%s", "あ"));
    EXPECT_STREQ("", buf.get());
    EXPECT_EQ(4, FormatWhole(buf.get(), 5, "a%s", "あ"));
    EXPECT_STREQ("aあ", buf.get());
    EXPECT_TRUE(buf.GuardIntact());
    // "a" and two surrogate pairs: five units.
    Guarded<wchar_t> wbuf(6);
    // Five units and the terminator need six; with a size of 5 the whole text is refused, though
    // one pair would have fitted.
    EXPECT_EQ(-1, FormatWholeW(wbuf.get(), 5, L"a%s", kClef2W));
    EXPECT_EQ(std::wstring(), wbuf.get());
    EXPECT_EQ(5, FormatWholeW(wbuf.get(), 6, L"a%s", kClef2W));
    EXPECT_EQ(std::wstring(L"a") + kClef2W, wbuf.get());
    EXPECT_TRUE(wbuf.GuardIntact());
}

// An empty result is a success with length 0, and one unit for the terminator is enough for it.
TEST(TextWhole, FormatOfTheEmptyText)
{
    Guarded<char> buf(1);
    EXPECT_EQ(0, FormatWhole(buf.get(), 1, "%s", ""));
    EXPECT_STREQ("", buf.get());
    EXPECT_TRUE(buf.GuardIntact());
    Guarded<wchar_t> wbuf(1);
    EXPECT_EQ(0, FormatWholeW(wbuf.get(), 1, L"%s", L""));
    EXPECT_EQ(std::wstring(), wbuf.get());
    EXPECT_TRUE(wbuf.GuardIntact());
}

// Starts from "abc" each time. The size is that of the whole buffer, so appending "def" needs 3 +
// 3 + 1 = 7.
TEST(TextWhole, AppendFitsWholeOrLeavesTextAndLengthAsTheyWere)
{
    struct Case {
        const char* label;
        const wchar_t* src;
        int size;
        bool appended;
        const wchar_t* text;
    } cases[] = {
        {"fits exactly", L"def", 7, true, L"abcdef"},
        {"room to spare", L"def", 16, true, L"abcdef"},
        {"one unit over", L"def", 6, false, L"abc"},
        {"the empty text", L"", 4, true, L"abc"},
        {"full, the empty text", L"", 3, false, L"abc"}, // the terminator itself no longer fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Guarded<wchar_t> buf(16);
        wcscpy(buf.get(), L"abc");
        // Goes in as the current length and must come back as the new one; after a refusal it has
        // to remain 3.
        int length = 3;
        EXPECT_EQ(c.appended, AppendWholeW(buf.get(), &length, c.size, c.src));
        EXPECT_EQ(std::wstring(c.text), buf.get());
        EXPECT_EQ(static_cast<int>(wcslen(c.text)), length);
        // After a success the fill begins behind the new terminator; after a refusal it begins at
        // unit 4, directly behind "abc" and its terminator.
        EXPECT_TRUE(buf.UntouchedFrom(c.appended ? wcslen(c.text) + 1 : 4));
    }
}

// The read length counts wide units without a terminator, the size counts UTF-8 bytes with one.
// "aあ" is two units but 1 + 3 + 1 = 5 bytes, so at size 4 the unit count looks small enough and
// the byte count decides against it.
TEST(TextWhole, AWindowsReadIsWholeOnlyBelowItsLastUnitAndWithinTheUtf8Size)
{
    struct Case {
        const char* label;
        const wchar_t* text;
        size_t read;
        int size;
        bool whole;
    } cases[] = {
        {"fits exactly", L"abc", 3, 4, true},
        {"read up to the last unit: maybe cut", L"abc", 3, 3, false},
        {"UTF-8 fits exactly", L"aあ", 2, 5, true},
        {"UTF-8 one byte over", L"aあ", 2, 4, false},
        {"empty", L"", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.whole, IsWholeUtf8Read(c.text, c.read, c.size));
    }
}

// A dialog's item read whole: an edit control, item 100 of a plain window.
TEST(TextWhole, ItemTextIsReadWholeOrReportedCut)
{
    // STATIC is a system class, so no window class has to be registered, and without WS_VISIBLE
    // nothing appears on the screen.
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    // For a child window the menu argument carries the control id; the parent finds the edit
    // control by this 100.
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 50, 20, parent,
                                reinterpret_cast<HMENU>(100), nullptr, nullptr);
    ASSERT_TRUE(edit);
    // Zero selects the control's largest text limit, so the long rows are bounded by the size
    // under test and not by the control.
    SendMessageW(edit, EM_LIMITTEXT, 0, 0);
    // ASCII, so one byte per character: the longest text that fits kPathUtf8Size with its
    // terminator.
    const std::wstring longest(kPathUtf8Size - 1, L'x');
    struct Case {
        const char* label;
        std::wstring text;
        // The edit control has id 100; 101 belongs to no control.
        int id;
        int size;
        // A missing item gives 0 and the empty text, just as an empty control does; -1 is kept for
        // text that does not fit or a size that is refused.
        int result;
        std::string stored;
    } cases[] = {
        {"fits exactly", L"abc", 100, 4, 3, "abc"},
        {"one byte over", L"abcd", 100, 4, -1, ""},
        {"UTF-8 fits exactly", L"aあ", 100, 5, 4, "aあ"},
        {"UTF-8 one byte over", L"aあ", 100, 4, -1, ""},
        {"far longer than the buffer", std::wstring(3 * kPathUtf8Size, L'y'), 100, kPathUtf8Size, -1, ""},
        {"the longest path", longest, 100, kPathUtf8Size, kPathUtf8Size - 1, vt::Narrow(longest)},
        {"a path one byte over", longest + L"x", 100, kPathUtf8Size, -1, ""},
        {"empty", L"", 100, 1, 0, ""},
        {"missing item", L"abc", 101, 4, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Set in the missing-item row as well, which shows that the text of another control is not
        // returned in its place.
        ASSERT_TRUE(SetWindowTextW(edit, c.text.c_str()));
        Guarded<char> out(c.size);
        EXPECT_EQ(c.result, ReadItemTextWhole(parent, c.id, out.get(), c.size));
        EXPECT_EQ(c.stored, out.get());
        EXPECT_TRUE(out.GuardIntact());
    }
    Guarded<char> out(4);
    EXPECT_EQ(-1, ReadItemTextWhole(parent, 100, out.get(), 0));
    // The size claims far more than the four bytes behind the pointer. The call has to refuse it
    // before writing, as the untouched buffer confirms.
    EXPECT_EQ(-1, ReadItemTextWhole(parent, 100, out.get(), kPathUtf8Size + 1));
    EXPECT_TRUE(out.Untouched());
    // Takes the edit control down along with its parent.
    DestroyWindow(parent);
}

// --- The program's name in a command line ------------------------------------------

// Windows' rule for WinMain's arguments, in both encodings alike.
TEST(TextCommandLine, SkipProgramNameFindsTheArgumentsAsWinMainDoes)
{
    // One line and the arguments expected from it; the same row is used for the narrow and the
    // wide overload.
    struct Case {
        const char* line;
        const char* arguments;
    } cases[] = {
        {"setup.exe /SILENT", "/SILENT"},
        {"\"C:\\My Files\\setup.exe\" /SILENT \"x y\"", "/SILENT \"x y\""},
        {"\"C:\\My Files\\setup.exe\"/SILENT", "/SILENT"}, // the closing quote ends the name
        {"\"C:\\unclosed setup.exe /SILENT", ""},
        {"setup.exe\t \t/SILENT", "/SILENT"},
        {"setup.exe\r\n/SILENT", "/SILENT"}, // control characters separate too
        {"setup.exe", ""},
        {"setup.exe   ", ""},
        {"", ""},
        {"  /SILENT", "/SILENT"}, // an empty name
        {"\"\" /SILENT", "/SILENT"},
    };
    // A quoted name ends at its closing quote even with no blank behind it, and an unclosed quote
    // swallows the rest of the line, leaving no arguments. A line that starts with blanks has an
    // empty name, so its first word already counts as an argument.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_STREQ(c.arguments, SkipProgramName(c.line));
        std::wstring wide = vt::Widen(c.line);
        EXPECT_EQ(vt::Widen(c.arguments), SkipProgramName(wide.c_str()));
    }
    char line[] = "setup.exe /SILENT";
    // "setup.exe" and the blank are ten characters. Since the result is no copy, it is valid only
    // as long as the line is.
    EXPECT_EQ(line + 10, SkipProgramName(line)); // a pointer into the line itself
}

// No size is passed, so the caller must provide room for the source and its terminator; here 5000
// + 1 bytes are exactly enough.
TEST(TextCopy, CopyTextIsUnbounded)
{
    std::string big(5000, 'q');
    Guarded<char> buf(5001);
    EXPECT_EQ(5000, CopyText(buf.get(), big.c_str()));
    EXPECT_EQ(big, buf.get());
    EXPECT_TRUE(buf.GuardIntact());
    Guarded<wchar_t> wbuf(3);
    EXPECT_EQ(2, CopyTextW(wbuf.get(), L"日本"));
    EXPECT_EQ(std::wstring(L"日本"), wbuf.get());
    // An empty source over a longer old text has to put its terminator at the front.
    EXPECT_EQ(0, CopyText(buf.get(), ""));
    EXPECT_EQ('\0', buf[0]);
}

// --- Joins ----------------------------------------------------------------------------------

struct JoinCase {
    // Doubles as the gtest parameter name, as in the conversion tables.
    const char* label;
    // Copied in before the join, because the rows with a null folder or "=" take their folder from
    // it.
    const char* initial; // text already in the destination
    const char* folder;  // null: the destination's text; "=" : the destination itself
    const char* name;
    // Written in UTF-8; the wide form compares against its widened copy and length.
    const char* joined;
};

// A separator is added unless the folder is empty or already ends in a backslash. An empty name
// does not prevent it: "C:\dir" with "" gives "C:\dir\". With an empty folder the name stands
// alone, so the path does not become rooted by accident.
const JoinCase kJoins[] = {
    {"plain", "", "C:\\dir", "a.exe", "C:\\dir\\a.exe"},
    {"trailing_backslash", "", "C:\\dir\\", "a.exe", "C:\\dir\\a.exe"},
    {"empty_folder", "", "", "a.exe", "a.exe"},
    {"null_folder_appends", "C:\\dst", nullptr, "a.exe", "C:\\dst\\a.exe"},
    {"null_folder_empty_dst", "", nullptr, "a.exe", "a.exe"},
    {"folder_is_dst", "C:\\same\\", "=", "b.txt", "C:\\same\\b.txt"},
    {"empty_name", "", "C:\\dir", "", "C:\\dir\\"},
    {"root", "", "C:\\", "x", "C:\\x"},
    {"lone_backslash", "", "\\", "x", "\\x"},
    {"non_ascii", "", "C:\\日本", "ファイル.txt", "C:\\日本\\ファイル.txt"},
    {"replaces_old_text", "C:\\very\\long\\old\\text", "D:", "n", "D:\\n"},
};

void PrintTo(const JoinCase& c, std::ostream* os)
{
    *os << c.label;
}

class TextJoin : public testing::TestWithParam<JoinCase> {};

// Runs each row through the UTF-8 and wide joins, and through the ANSI join where the code page
// treats bytes singly.
TEST_P(TextJoin, AllThreeForms)
{
    const JoinCase& c = GetParam();
    int expected = static_cast<int>(strlen(c.joined));
    {
        Guarded<char> buf(kPathUtf8Size);
        strcpy(buf.get(), c.initial);
        // For "=" the destination itself is passed as the folder, so the join must cope with both
        // pointers being equal. The null check comes first because strcmp may not be given null.
        const char* folder = c.folder && !strcmp(c.folder, "=") ? buf.get() : c.folder;
        EXPECT_EQ(expected, JoinPath(buf.get(), folder, c.name, kPathUtf8Size));
        EXPECT_STREQ(c.joined, buf.get());
        EXPECT_TRUE(buf.GuardIntact());
    }
    {
        Guarded<wchar_t> buf(kPathWideSize);
        wcscpy(buf.get(), vt::Widen(c.initial).c_str());
        // A named string, because the pointer chosen below must stay valid during the join. The
        // empty text stands in for a null folder, which is still passed on as null.
        std::wstring folderW = c.folder ? vt::Widen(c.folder) : L"";
        const wchar_t* folder = !c.folder ? nullptr : !strcmp(c.folder, "=") ? buf.get() : folderW.c_str();
        std::wstring joined = vt::Widen(c.joined);
        // Expects units, not bytes: the non_ascii row is 14 units long but 26 bytes in UTF-8.
        EXPECT_EQ(static_cast<int>(joined.size()), JoinPathW(buf.get(), folder, vt::Widen(c.name).c_str(), kPathWideSize));
        EXPECT_EQ(joined, buf.get());
        EXPECT_TRUE(buf.GuardIntact());
    }
    // The ANSI form under a single-byte code page (the double-byte walk is
    // tested in the code-page-932 program); its bytes are the same here.
    if (!IsDBCSLeadByte(0x95)) {
        Guarded<char> buf(kPathUtf8Size);
        strcpy(buf.get(), c.initial);
        const char* folder = c.folder && !strcmp(c.folder, "=") ? buf.get() : c.folder;
        EXPECT_EQ(expected, JoinPathAnsi(buf.get(), folder, c.name, kPathUtf8Size));
        EXPECT_STREQ(c.joined, buf.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextJoin, testing::ValuesIn(kJoins),
                         [](const auto& info) { return std::string(info.param.label); });

// Joins at the edge of their destination: the whole path and its terminator
// fit, or the join fails (-1) leaving the empty text and writing nothing
// past the buffer.  Sizes are in the destination's own units.
struct JoinBoundCase {
    // The row's gtest parameter name.
    const char* label;
    // Has to fit in size together with its terminator, because the buffer has exactly that many
    // units.
    const char* initial; // text already in the destination
    const char* folder;  // null: the destination's text
    const char* name;
    // The rows are ASCII, so one number serves as bytes for the narrow forms and as units for the
    // wide one.
    int size;
    const char* joined; // null: the join must fail
};

// "C:\dir", the separator, "a.exe" and the terminator need 6 + 1 + 5 + 1 = 13, so 12 fails. With
// an empty name the separator still counts: 6 + 1 + 1 = 8, and 7 fails although the folder alone
// would fit.
const JoinBoundCase kJoinBounds[] = {
    {"exact_fit", "", "C:\\dir", "a.exe", 13, "C:\\dir\\a.exe"},
    {"one_unit_short", "", "C:\\dir", "a.exe", 12, nullptr},
    {"separator_is_counted", "", "C:\\dir", "", 8, "C:\\dir\\"},
    {"separator_does_not_fit", "", "C:\\dir", "", 7, nullptr},
    {"trailing_backslash_exact", "", "C:\\dir\\", "a", 9, "C:\\dir\\a"},
    {"trailing_backslash_short", "", "C:\\dir\\", "a", 8, nullptr},
    {"folder_alone_too_long", "", "C:\\dir", "", 4, nullptr},
    {"in_place_exact", "C:\\d", nullptr, "ab", 8, "C:\\d\\ab"},
    {"in_place_short", "C:\\d", nullptr, "ab", 7, nullptr},
    {"empty_folder_exact", "", "", "a.exe", 6, "a.exe"},
    {"empty_folder_short", "", "", "a.exe", 5, nullptr},
    {"size_one", "", "", "", 1, ""},
    {"size_one_no_room", "", "", "x", 1, nullptr},
};

void PrintTo(const JoinBoundCase& c, std::ostream* os)
{
    *os << c.label;
}

class TextJoinBound : public testing::TestWithParam<JoinBoundCase> {};

// Checks that a join is stored whole or not at all; a shortened path could name a different file.
TEST_P(TextJoinBound, FitsOrFailsWhole)
{
    const JoinBoundCase& c = GetParam();
    int expected = c.joined ? static_cast<int>(strlen(c.joined)) : -1;
    // A failed join must leave the empty text even where the destination held a folder before, as
    // in in_place_short.
    const std::string wantNarrow = c.joined ? c.joined : "";
    // ASCII rows mean the same to both narrow forms, so they share one set of expectations.
    for (bool ansi : {false, true}) {
        SCOPED_TRACE(ansi ? "JoinPathAnsi" : "JoinPath");
        Guarded<char> buf(c.size);
        // Copies the terminator too, since a null folder makes the join read this text.
        memcpy(buf.get(), c.initial, strlen(c.initial) + 1);
        int result = ansi ? JoinPathAnsi(buf.get(), c.folder, c.name, c.size)
                          : JoinPath(buf.get(), c.folder, c.name, c.size);
        EXPECT_EQ(expected, result);
        EXPECT_EQ(wantNarrow, buf.get());
        EXPECT_TRUE(buf.GuardIntact());
        // Limited to rows that start out empty: an initial text has itself overwritten part of the
        // fill.
        if (!c.joined && !c.initial[0]) {
            EXPECT_TRUE(buf.UntouchedFrom(1)) << "a failed join writes only the empty text";
        }
    }
    Guarded<wchar_t> wide(c.size);
    std::wstring initial = vt::Widen(c.initial);
    // The count includes the terminator, as in the narrow copy above.
    wmemcpy(wide.get(), initial.c_str(), initial.size() + 1);
    // Kept in a variable so that the pointer passed below outlives the conversion.
    std::wstring folder = c.folder ? vt::Widen(c.folder) : L"";
    EXPECT_EQ(expected, JoinPathW(wide.get(), c.folder ? folder.c_str() : nullptr, vt::Widen(c.name).c_str(), c.size));
    EXPECT_EQ(vt::Widen(wantNarrow), wide.get());
    EXPECT_TRUE(wide.GuardIntact());
    if (!c.joined && !c.initial[0]) {
        EXPECT_TRUE(wide.UntouchedFrom(1));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextJoinBound, testing::ValuesIn(kJoinBounds),
                         [](const auto& info) { return std::string(info.param.label); });

// The size counts bytes in the narrow forms and units in the wide one: a
// three-byte character is one unit.  At the size of a real path buffer.
TEST(TextJoinLimits, PathBuffersCountTheirOwnUnits)
{
    // The subtracted numbers are the drive part (3), the separator (1), the name (5) and the
    // terminator (1), so the joined path fills the buffer to its last byte.
    const std::string folder = "C:\\" + std::string(kPathUtf8Size - 3 - 1 - 5 - 1, 'd'); // 779 with "\\a.exe"
    Guarded<char> buf(kPathUtf8Size);
    EXPECT_EQ(kPathUtf8Size - 1, JoinPath(buf.get(), folder.c_str(), "a.exe", kPathUtf8Size));
    EXPECT_TRUE(buf.GuardIntact());
    // One more character in the name is enough to fail, and the path left by the join before must
    // be gone.
    EXPECT_EQ(-1, JoinPath(buf.get(), folder.c_str(), "ab.exe", kPathUtf8Size));
    EXPECT_STREQ("", buf.get());
    EXPECT_TRUE(buf.GuardIntact());

    // 86 characters of three bytes: 258 bytes, but 86 units.
    std::string kana;
    for (int i = 0; i < 86; i++)
        kana += "\xE3\x81\x82";
    // The same sum in units, with 86 more for the wide characters. A join that counted their UTF-8
    // bytes would see 172 too many and refuse a path that fits.
    std::wstring wideFolder = L"C:\\" + vt::Widen(kana) + std::wstring(kPathWideSize - 3 - 86 - 1 - 5 - 1, L'd');
    Guarded<wchar_t> wide(kPathWideSize);
    EXPECT_EQ(kPathWideSize - 1, JoinPathW(wide.get(), wideFolder.c_str(), L"a.exe", kPathWideSize));
    EXPECT_EQ(wideFolder + L"\\a.exe", wide.get());
    EXPECT_TRUE(wide.GuardIntact());
    // Again one unit too long, now with the full path of the previous join still in the
    // destination.
    EXPECT_EQ(-1, JoinPathW(wide.get(), wideFolder.c_str(), L"ab.exe", kPathWideSize));
    EXPECT_EQ(L'\0', wide[0]);
    EXPECT_TRUE(wide.GuardIntact());
}

// A folder text in the destination with no terminator inside the size is no
// text to join to: nothing is read or written past the buffer.
TEST(TextJoinLimits, UnterminatedTextInTheDestinationFails)
{
    Guarded<char> buf(4);
    // Fills all four bytes without a terminator, so looking for the end of the text has to stop at
    // the size.
    memcpy(buf.get(), "abcd", 4);
    EXPECT_EQ(-1, JoinPath(buf.get(), nullptr, "x", 4));
    // The old bytes are replaced by the empty text, so the destination is terminated after the
    // failure.
    EXPECT_EQ('\0', buf[0]);
    EXPECT_TRUE(buf.GuardIntact());
    Guarded<wchar_t> wide(2);
    wmemcpy(wide.get(), L"ab", 2);
    // The wide form with two units, both taken by text.
    EXPECT_EQ(-1, JoinPathW(wide.get(), nullptr, L"x", 2));
    EXPECT_EQ(L'\0', wide[0]);
    EXPECT_TRUE(wide.GuardIntact());
    // With size 0 not even the empty text may be written; the result is -1 all the same.
    EXPECT_EQ(-1, JoinPath(buf.get(), "C:\\", "x", 0)) << "no room at all";
    EXPECT_TRUE(buf.GuardIntact());
}

TEST(TextJoinAnsi, SingleByteCodePageNeverSeesTrailBytes)
{
    // Under a double-byte code page 0x95 and the backslash after it could form one character, and
    // the expectation below would not hold.
    if (IsDBCSLeadByte(0x95))
        GTEST_SKIP() << "the process runs under a double-byte code page";
    char buf[64];
    // Here 0x95 is a character of its own, so the backslash after it is a real separator and no
    // second one is added: 3 + 1 + 1 + 1 = 6.
    EXPECT_EQ(6, JoinPathAnsi(buf, "C:\\\x95\\", "a", sizeof buf));
    EXPECT_STREQ("C:\\\x95\\a", buf);
}

// --- Version test -------------------------------------------------------------------------

TEST(TextVersion, VistaOrLaterDecision)
{
    // The values are laid out as GetVersion returns them: major version in the lowest byte, minor
    // in the next, and the top bit marking the old family. 0x0A280105 therefore reads as 5.1, and
    // comparing the whole number or the low word would let the minor version decide.
    const struct {
        uint32_t version;
        bool vista;
    } cases[] = {
        {0x0A280105u, false}, // XP: major 5
        {0x0ECE0205u, false}, // Server 2003: major 5
        {0x17700006u, true},  // Vista: major 6
        {0x1DB10106u, true},  // Windows 7
        {0x4A61000Au, true},  // Windows 10: major 10
        {0x00000006u, true},
        {0x80000006u, false}, // major 6, but the old family bit
        {0xC0000A04u, false}, // Windows 98
        {0x80000004u, false},
        {0x00000000u, false},
        {0x000006FFu, true},  // the minor byte does not matter
        {0x00000605u, false}, // nor does a large minor with major 5
        {0x7FFFFF06u, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.vista, IsVistaOrLaterVersion(c.version)) << std::hex << c.version;
    // Links the pure decision tested above to the running system: the stored version must be the
    // one GetVersion reports.
    EXPECT_EQ(GetVersion(), PlatformVersion);
    EXPECT_EQ(IsVistaOrLaterVersion(GetVersion()), IsVistaOrLater());
}

// --- Debug lines ----------------------------------------------------------------------------

int Line(char* out, uint32_t ms, const char* fmt, ...)
{
    // DebugLine takes a va_list, so this wrapper lets the tests pass ordinary arguments.
    va_list args;
    va_start(args, fmt);
    // The result is held in a variable so that va_end still runs before the return.
    int n = DebugLine(out, ms, fmt, args);
    va_end(args);
    return n;
}

// The wide counterpart of Line, for DebugLineW.
int LineW(wchar_t* out, uint32_t ms, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = DebugLineW(out, ms, fmt, args);
    va_end(args);
    return n;
}

TEST(TextDebugLine, TimePrefix)
{
    // Seconds get at least four digits and grow beyond that; hundredths are cut, not rounded, so
    // 999 ms gives 0000.99. For 65432 ms, 65 whole seconds remain with 432 ms, which prints as 43.
    const struct {
        uint32_t ms;
        const char* prefix;
    } cases[] = {
        {0, "0000.00: "},        {9, "0000.00: "},         {10, "0000.01: "},
        {999, "0000.99: "},      {1000, "0001.00: "},      {65432, "0065.43: "},
        {9999999, "9999.99: "},  {10000000, "10000.00: "}, {12345678, "12345.67: "},
        // The largest elapsed value, reached just before the tick count wraps:
        // unsigned arithmetic, no negative fields.
        {0xFFFFFFFFu, "4294967.29: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        Guarded<char> line(kFormatSlotSize);
        // The 3 is the length of "m=5"; the result covers prefix and message together.
        EXPECT_EQ(static_cast<int>(strlen(c.prefix)) + 3, Line(line.get(), c.ms, "m=%d", 5));
        EXPECT_EQ(std::string(c.prefix) + "m=5", line.get());
        // Half the number of units, which is the same number of bytes as the narrow buffer.
        Guarded<wchar_t> wline(kFormatSlotSize / 2);
        EXPECT_EQ(static_cast<int>(strlen(c.prefix)) + 3, LineW(wline.get(), c.ms, L"m=%d", 5));
        EXPECT_EQ(vt::Widen(c.prefix) + L"m=5", wline.get());
    }
}

TEST(TextDebugLine, LongMessagesAreCutInsideTheBuffer)
{
    // The two times differ in prefix length, 9 and 10 characters, to show that the limit applies
    // to the whole line and not to the message.
    for (uint32_t ms : {65432u, 12345678u}) {
        SCOPED_TRACE(ms);
        std::string message(10000, 'n');
        Guarded<char> line(kFormatSlotSize);
        // The same total for both prefixes, so the longer one costs the message a character: 8181
        // remain after the first and 8180 after the second.
        EXPECT_EQ(8190, Line(line.get(), ms, "%s", message.c_str()));
        std::string text = line.get();
        EXPECT_EQ(8190u, text.size());
        size_t prefix = ms == 65432u ? 9 : 10;
        // Proves that the cut falls at the end of the message and that the prefix is complete.
        EXPECT_EQ(std::string(8190 - prefix, 'n'), text.substr(prefix));
        EXPECT_TRUE(line.GuardIntact());

        std::wstring wmessage(5000, L'w');
        Guarded<wchar_t> wline(kFormatSlotSize / 2);
        // The wide limit is 4095 units, leaving 4086 or 4085 for the message.
        EXPECT_EQ(4095, LineW(wline.get(), ms, L"%s", wmessage.c_str()));
        std::wstring wtext = wline.get();
        EXPECT_EQ(4095u, wtext.size());
        EXPECT_EQ(std::wstring(4095 - prefix, L'w'), wtext.substr(prefix));
        EXPECT_TRUE(wline.GuardIntact());
    }
}

// The line is the prefix and the formatted message: a missing newline is not added, and an
// existing one is neither dropped nor doubled.
TEST(TextDebugLine, MessageHandedOverUnchanged)
{
    char line[kFormatSlotSize];
    Line(line, 1500, "no newline");
    EXPECT_STREQ("0001.50: no newline", line);
    Line(line, 0, "exp path=<%s> len=%d\n", "C:\\日本", 8);
    EXPECT_STREQ("0000.00: exp path=<C:\\日本> len=8\n", line);
    wchar_t wline[kFormatSlotSize / 2];
    // The wide form must also keep non-ASCII text and the final newline.
    LineW(wline, 2000, L"dst(%s) open err(%x)\n", L"C:\\日本\\a", 5u);
    EXPECT_EQ(std::wstring(L"0002.00: dst(C:\\日本\\a) open err(5)\n"), wline);
}

// DebugPrint and DebugPrintW really reach a debugger.  The child prints one
// line of each (see debugchild.cpp).
TEST(TextDebugPrint, ReachesTheDebugger)
{
    // The path is quoted because the folder of the test programs may contain blanks.
    vt::DebugRun run = vt::RunCapturingDebugOutput(L"\"" VELTO_TEST_BIN_W L"\\text_debugchild.exe\"");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(0u, run.exitCode);
    // Allows more than four digits for the seconds, since the elapsed time is not under the test's
    // control.
    const std::regex prefix("^[0-9]{4,}\\.[0-9]{2}: ");
    // Points into run.lines, which must not change while these pointers are in use.
    const vt::DebugLine* narrow = nullptr;
    const vt::DebugLine* wide = nullptr;
    // Picks the two lines by their text and not by position, so other debug output in between does
    // no harm.
    for (const vt::DebugLine& line : run.lines) {
        if (line.wide.find(L"narrow<") != std::wstring::npos)
            narrow = &line;
        if (line.wide.find(L"wide<") != std::wstring::npos)
            wide = &line;
    }
    // Stops the test here if a line did not arrive, as the checks below dereference both pointers.
    ASSERT_NE(nullptr, narrow);
    ASSERT_NE(nullptr, wide);

    // The narrow line carries exactly the bytes formatted (UTF-8 here).
    EXPECT_FALSE(narrow->unicode);
    // An assertion, because the next check relies on the ": " that ends the prefix being there.
    ASSERT_TRUE(std::regex_search(narrow->bytes, prefix)) << narrow->bytes;
    EXPECT_EQ("narrow<日本語> 42\n", narrow->bytes.substr(narrow->bytes.find(": ") + 2));

    // The system may hand the wide line over as UTF-16, or converted to the
    // ANSI code page with fUnicode 0 (as Wine does); the child keeps to
    // characters that every code page has.
    std::wstring text = wide->unicode ? wide->wide : vt::Widen(wide->bytes);
    // Narrowed so that the one prefix pattern can serve both lines.
    std::string asNarrow = vt::Narrow(text);
    ASSERT_TRUE(std::regex_search(asNarrow, prefix)) << asNarrow;
    // The text ends at the bracket: the child sent no newline, and none may appear.
    EXPECT_EQ(std::wstring(L"wide<C:\\dir> err(20)"), text.substr(text.find(L": ") + 2));
}

} // namespace
