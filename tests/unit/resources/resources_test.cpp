// The resources as built into setup.exe: dialog 149 in both languages, the
// string table, the icon groups, the manifest, and what must not be there.
// Everything is read from the file itself, not from the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../resstr/expected_strings.h"
#include "dialog149_rows.h"
#include "resource_ids.h"
#include "test_paths.h"

// Beside DialogLayout, where the test's printer looks for it.
void PrintTo(const DialogLayout& c, std::ostream* os)
{
    *os << c.name;
}

namespace {

// Maps setup.exe as data, so none of its code runs. The object owns the handle: keep it as a local
// and pass on m.handle, since a copy would free the same handle twice. The constructor cannot
// report a failure, so a test asserts that handle is not null before using it.
class Module {
public:
    Module() { handle = LoadLibraryExW(VELTO_SETUP_EXE_W, nullptr, LOAD_LIBRARY_AS_DATAFILE); }
    ~Module()
    {
        if (handle)
            FreeLibrary(handle);
    }
    HMODULE handle;
};

// The bytes of one resource in one language; empty when it is not there.
std::string Resource(HMODULE m, LPCWSTR type, LPCWSTR name, WORD lang)
{
    // The lookup is not strict about the language: a resource stored only as neutral is also found
    // when English or Japanese is asked for. Use Languages() to learn what is really stored.
    HRSRC found = FindResourceExW(m, type, name, lang);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(m, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    // The length is passed explicitly because resources contain zero bytes, and the copy stays
    // valid after the module is freed.
    return data ? std::string(data, SizeofResource(m, found)) : std::string();
}

// The enumeration callbacks get their container through param, so the pointer the caller passes
// must be of the type cast to here. Returning TRUE keeps the enumeration going; FALSE would end it
// after the first entry.
BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR param)
{
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(lang);
    return TRUE;
}

BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param)
{
    // A resource name is either a number or a pointer to text. Text names are recorded as -1, so
    // an unexpected one still shows up in the comparison.
    reinterpret_cast<std::vector<int>*>(param)->push_back(IS_INTRESOURCE(name) ? LOWORD(name) : -1);
    return TRUE;
}

BOOL CALLBACK AddType(HMODULE, LPWSTR type, LONG_PTR param)
{
    // Stores the pointer value itself. The RT_ constants are small numbers in pointer form, so
    // they can be looked up again by value.
    reinterpret_cast<std::set<ULONG_PTR>*>(param)->insert(reinterpret_cast<ULONG_PTR>(type));
    return TRUE;
}

// Returns the languages in the order the system reports them, and an empty list when the resource
// does not exist.
std::vector<WORD> Languages(HMODULE m, LPCWSTR type, LPCWSTR name)
{
    std::vector<WORD> langs;
    EnumResourceLanguagesW(m, type, name, AddLanguage, reinterpret_cast<LONG_PTR>(&langs));
    return langs;
}

// --- Dialog templates ----------------------------------------------------------------

// Reads a DLGTEMPLATEEX and its items.
class TemplateReader {
public:
    // Only a reference is kept, so the string must outlive the reader; a temporary must not be
    // passed.
    explicit TemplateReader(const std::string& bytes) : data(bytes) {}
    bool Ok() const { return ok; }
    WORD Word()
    {
        WORD w = 0;
        Take(&w, 2);
        return w;
    }
    DWORD Dword()
    {
        DWORD d = 0;
        Take(&d, 4);
        return d;
    }
    // Coordinates are signed 16-bit values, so the cast turns 0xFFFF into -1.
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte()
    {
        BYTE b = 0;
        Take(&b, 1);
        return b;
    }
    std::wstring Text()
    {
        std::wstring s;
        // Word() returns 0 once the data runs out, so a text without its terminator also ends the
        // loop. The terminator is consumed but not added.
        for (WORD w; ok && (w = Word()) != 0;)
            s += static_cast<wchar_t>(w);
        return s;
    }
    // A name or an ordinal: 0xFFFF and a number, or a text.
    std::wstring NameOrOrdinal(int* ordinal)
    {
        *ordinal = -1;
        // Looks at the two bytes without consuming them, because an ordinary text must still be
        // read from its first character. The casts matter: a signed char holding 0xFF would
        // compare as -1. For example FF FF 80 00 gives ordinal 128 and no text, while 00 00 gives
        // an empty text and ordinal -1.
        if (pos + 2 <= data.size() && static_cast<BYTE>(data[pos]) == 0xFF && static_cast<BYTE>(data[pos + 1]) == 0xFF) {
            Word();
            *ordinal = Word();
            return {};
        }
        return Text();
    }
    // Rounds up to the next multiple of four, counted from the start of the resource: 37 becomes
    // 40, and 40 stays 40.
    void AlignDword() { pos = (pos + 3) & ~size_t(3); }
    void Skip(size_t n) { pos += n; }

private:
    void Take(void* out, size_t n)
    {
        // A read past the end changes neither out nor pos, so the caller gets the zero it started
        // with. ok never returns to true, which lets ParseTemplate read on and ask about failure
        // only where it matters.
        if (pos + n > data.size()) {
            ok = false;
            return;
        }
        memcpy(out, data.data() + pos, n);
        pos += n;
    }
    const std::string& data;
    size_t pos = 0;
    bool ok = true;
};

// One control, used both for what was parsed and for the expected rows. The tables fill it by
// position, so the order of the fields must not change.
struct Item {
    int id;
    std::wstring kind; // window class, ordinals given their names
    std::wstring text;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
};

struct Template {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int menuOrdinal = 0, classOrdinal = 0;
    std::wstring menu, windowClass, caption, face;
    WORD points = 0, weight = 0;
    BYTE italic = 0;
    std::vector<Item> items;
};

// Decodes the template strictly front to back, since nearly every offset depends on the length of
// the texts before it. A field left out or read in another order would shift everything after it.
// Returns false for another format or for data that ends too early; t may then be partly filled.
bool ParseTemplate(const std::string& bytes, Template* t)
{
    TemplateReader r(bytes);
    // The extended format starts with version 1 and the signature 0xFFFF. The || evaluates left to
    // right, so the two words are read in file order.
    if (r.Word() != 1 || r.Word() != 0xFFFF)
        return false; // not an extended template
    r.Dword();        // help id
    t->exStyle = r.Dword();
    t->style = r.Dword();
    WORD count = r.Word();
    t->x = r.Short();
    t->y = r.Short();
    t->cx = r.Short();
    t->cy = r.Short();
    t->menu = r.NameOrOrdinal(&t->menuOrdinal);
    t->windowClass = r.NameOrOrdinal(&t->classOrdinal);
    t->caption = r.Text();
    // Without a font style these fields are not in the data, and reading them would eat into the
    // first control.
    if (t->style & (DS_SETFONT | DS_SHELLFONT)) {
        t->points = r.Word();
        t->weight = r.Word();
        t->italic = r.Byte();
        r.Byte(); // character set
        t->face = r.Text();
    }
    // Checking Ok() stops a truncated template from adding zero-filled items up to the stored
    // count.
    for (WORD i = 0; i < count && r.Ok(); i++) {
        // Each control starts on a four-byte boundary, while the texts before it can end on any
        // even offset.
        r.AlignDword();
        Item item;
        r.Dword(); // help id
        item.exStyle = r.Dword();
        item.style = r.Dword();
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        // The extended format stores ids in 32 bits, so 0xFFFFFFFF becomes the -1 of the folder
        // group box.
        item.id = static_cast<int>(r.Dword());
        int ordinal;
        item.kind = r.NameOrOrdinal(&ordinal);
        static const wchar_t* const kinds[] = {L"Button", L"Edit", L"Static", L"ListBox", L"ScrollBar", L"ComboBox"};
        // The system classes are stored as ordinals: 0x80 gives "Button" and 0x82 gives "Static".
        // Other classes, such as the progress bar, are stored by name, leave ordinal at -1 and
        // keep the text already read.
        if (ordinal >= 0x80 && ordinal <= 0x85)
            item.kind = kinds[ordinal - 0x80];
        int textOrdinal;
        item.text = r.NameOrOrdinal(&textOrdinal);
        // The inner call reads the number of bytes that follow, and Skip passes over them. Even
        // when that number is 0, its word has to be consumed.
        r.Skip(r.Word()); // creation data
        t->items.push_back(item);
    }
    return r.Ok();
}

const DialogLayout kDialogs[] = {kEnglishDialog, kJapaneseDialog};

class SetupDialog : public ::testing::TestWithParam<DialogLayout> {};

TEST_P(SetupDialog, TemplateHoldsEveryControlInOrder)
{
    const DialogLayout& c = GetParam();
    Module m;
    ASSERT_NE(m.handle, nullptr);
    std::string bytes = Resource(m.handle, RT_DIALOG, MAKEINTRESOURCEW(IDD_SETUP), c.lang);
    ASSERT_FALSE(bytes.empty()) << "no dialog 149 in language " << c.lang;
    Template t;
    ASSERT_TRUE(ParseTemplate(bytes, &t)) << "not a whole extended template";

    EXPECT_EQ(t.style, kDialogStyle);
    EXPECT_EQ(t.exStyle, 0u);
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, c.cx);
    EXPECT_EQ(t.cy, c.cy);
    EXPECT_TRUE(t.menu.empty() && t.menuOrdinal < 0) << "a menu";
    EXPECT_TRUE(t.windowClass.empty() && t.classOrdinal < 0) << "a window class";
    EXPECT_EQ(t.caption, L"Velto Setup");
    EXPECT_EQ(t.points, c.points);
    EXPECT_EQ(t.face, c.face);
    EXPECT_EQ(t.italic, 0);

    ASSERT_EQ(t.items.size(), c.count);
    for (size_t i = 0; i < c.count; i++) {
        const DialogRow& want = c.rows[i];
        const Item& got = t.items[i];
        SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(want.id));
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(_wcsicmp(got.kind.c_str(), want.kind), 0) << std::string(got.kind.begin(), got.kind.end());
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.style, want.style) << std::hex << "got 0x" << got.style << ", want 0x" << want.style;
        EXPECT_EQ(got.exStyle, 0u);
    }
}

// The lambda makes the test names end in /English and /Japanese instead of an index. GoogleTest
// allows only letters, digits and underscores there, which limits DialogCase::name.
INSTANTIATE_TEST_SUITE_P(Languages, SetupDialog, ::testing::ValuesIn(kDialogs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetupResources, DialogAndManifestExistInEnglishAndJapaneseOnly)
{
    Module m;
    ASSERT_NE(m.handle, nullptr);
    const std::vector<WORD> both = {kEnglish, kJapanese};
    std::vector<WORD> dialog = Languages(m.handle, RT_DIALOG, MAKEINTRESOURCEW(IDD_SETUP));
    std::vector<WORD> manifest = Languages(m.handle, RT_MANIFEST, MAKEINTRESOURCEW(IDR_MANIFEST));
    std::sort(dialog.begin(), dialog.end());
    std::sort(manifest.begin(), manifest.end());
    EXPECT_EQ(dialog, both);
    EXPECT_EQ(manifest, both);
    EXPECT_EQ(Resource(m.handle, RT_MANIFEST, MAKEINTRESOURCEW(IDR_MANIFEST), kEnglish),
              Resource(m.handle, RT_MANIFEST, MAKEINTRESOURCEW(IDR_MANIFEST), kJapanese));
}

// --- String table ------------------------------------------------------------------------

// String id as stored in its block of sixteen; null when the block or the string is absent.
bool StoredString(HMODULE m, UINT id, WORD lang, std::wstring* out)
{
    // Blocks are numbered from 1 and hold sixteen ids each. Id 37 is in block (37 >> 4) + 1 = 3,
    // at slot 37 & 15 = 5.
    std::string block = Resource(m, RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), lang);
    if (block.empty())
        return false;
    size_t pos = 0;
    // The strings have no index, only a length in front of each, so the slots before the wanted
    // one have to be walked through.
    for (UINT i = 0; i < 16; i++) {
        if (pos + 2 > block.size())
            return false;
        WORD length;
        memcpy(&length, block.data() + pos, 2);
        pos += 2;
        // length counts UTF-16 units, not bytes, and there is no terminating zero. The check keeps
        // a damaged length from reading beyond the block.
        if (pos + 2 * length > block.size())
            return false;
        if (i == (id & 15)) {
            out->assign(length, L'\0');
            memcpy(out->data(), block.data() + pos, 2 * length);
            // An unused slot is stored with length 0, so an empty string counts as absent.
            return length > 0;
        }
        pos += 2 * length;
    }
    return false;
}

TEST(SetupResources, StringTableHoldsEveryRowInBothLanguages)
{
    Module m;
    ASSERT_NE(m.handle, nullptr);
    for (const ExpectedString& row : kExpectedStrings) {
        std::wstring english, japanese;
        // EXPECT rather than ASSERT, so that one run reports every wrong row.
        EXPECT_TRUE(StoredString(m.handle, row.id, kEnglish, &english)) << "row " << row.id;
        EXPECT_EQ(english, row.english) << "row " << row.id;
        EXPECT_TRUE(StoredString(m.handle, row.id, kJapanese, &japanese)) << "row " << row.id;
        EXPECT_EQ(japanese, row.japanese) << "row " << row.id;
    }
    // The line breaks of the English rows are kept in the Japanese ones.
    for (const ExpectedString& row : kExpectedStrings) {
        auto breaks = [](const wchar_t* s) { return std::count(s, s + wcslen(s), L'\n'); };
        EXPECT_EQ(breaks(row.english), breaks(row.japanese)) << "row " << row.id;
    }
    // The three web addresses stay under the reserved example domain.
    for (UINT id : {37u, 38u, 39u})
        for (WORD lang : {kEnglish, kJapanese}) {
            std::wstring url;
            ASSERT_TRUE(StoredString(m.handle, id, lang, &url));
            // With start position 0, rfind can match only at the very beginning, so this tests for
            // a prefix.
            EXPECT_EQ(url.rfind(L"https://velto.example.com/", 0), 0u) << "row " << id;
        }
}

// --- Icons ---------------------------------------------------------------------------------

#pragma pack(push, 1)
struct GroupEntry {
    // The packing keeps the entry at its stored 14 bytes. With normal alignment it would grow to
    // 16, and every entry after the first would be read from the wrong offset.
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

struct ImageWant {
    int size;
    int bits;
};

// Reads the directory of an icon group: a 6-byte header with the count at offset 4, then 14 bytes
// for each image. Six images therefore need 6 + 6 * 14 = 90 bytes. Entries that do not fit
// completely are left out, which CheckGroup then sees as a wrong count.
std::vector<GroupEntry> Group(HMODULE m, WORD group)
{
    std::string bytes = Resource(m, RT_GROUP_ICON, MAKEINTRESOURCEW(group), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    std::vector<GroupEntry> entries;
    if (bytes.size() < 6)
        return entries;
    WORD count;
    memcpy(&count, bytes.data() + 4, 2);
    for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(GroupEntry) <= bytes.size(); i++) {
        GroupEntry e;
        memcpy(&e, bytes.data() + 6 + i * sizeof(GroupEntry), sizeof(e));
        entries.push_back(e);
    }
    return entries;
}

// Compares the images by position, so want must list them in stored order. A failed ASSERT leaves
// only this function, and the calling test goes on to its next group.
void CheckGroup(HMODULE m, WORD group, const std::vector<ImageWant>& want)
{
    SCOPED_TRACE("icon group " + std::to_string(group));
    std::vector<GroupEntry> entries = Group(m, group);
    ASSERT_EQ(entries.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("image " + std::to_string(want[i].size));
        const GroupEntry& e = entries[i];
        // The size is stored in one byte, where 256 is written as 0; 256 % 256 gives that 0, and
        // smaller sizes such as 48 stay as they are.
        EXPECT_EQ(e.width, want[i].size % 256);
        EXPECT_EQ(e.height, want[i].size % 256);
        EXPECT_EQ(e.bitCount, want[i].bits);
        // The colour count is a byte too: 16 for 4-bit images, and 0 for 8 and 32 bits, whose
        // counts do not fit.
        EXPECT_EQ(e.colours, want[i].bits == 4 ? 16 : 0);
        // The group holds only descriptions; the pixels are in a separate RT_ICON resource whose
        // number is the entry's id.
        std::string image = Resource(m, RT_ICON, MAKEINTRESOURCEW(e.id), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
        ASSERT_EQ(image.size(), e.bytes);
        if (want[i].size == 256) {
            // PNG: signature, then IHDR with width, height, 8 bits a channel, RGBA.
            ASSERT_GE(image.size(), 33u);
            EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
            // The signature takes bytes 0 to 7 and the chunk length bytes 8 to 11, so the chunk
            // type is at 12 and its data starts at 16. The 33 bytes required above are 8 for the
            // signature and 25 for the whole IHDR chunk.
            EXPECT_EQ(image.substr(12, 4), "IHDR");
            // PNG stores numbers with the highest byte first, so 00 00 01 00 is 256. The BYTE
            // casts prevent bytes from 0x80 up from being sign-extended and spoiling the other
            // bits.
            auto be32 = [&](size_t at) {
                return (BYTE(image[at]) << 24) | (BYTE(image[at + 1]) << 16) | (BYTE(image[at + 2]) << 8) | BYTE(image[at + 3]);
            };
            EXPECT_EQ(be32(16), 256);
            EXPECT_EQ(be32(20), 256);
            EXPECT_EQ(BYTE(image[24]), 8);
            EXPECT_EQ(BYTE(image[25]), 6);
        } else {
            BITMAPINFOHEADER h;
            ASSERT_GE(image.size(), sizeof(h));
            memcpy(&h, image.data(), sizeof(h));
            EXPECT_EQ(h.biSize, 40u);
            EXPECT_EQ(h.biWidth, want[i].size);
            EXPECT_EQ(h.biHeight, 2 * want[i].size); // colour image and mask
            EXPECT_EQ(h.biBitCount, want[i].bits);
            EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
        }
    }
}

TEST(SetupResources, IconGroupsHoldTheirImageSizesAndDepths)
{
    Module m;
    ASSERT_NE(m.handle, nullptr);
    CheckGroup(m.handle, IDI_SETUP_CLASS, {{32, 4}});
    CheckGroup(m.handle, IDI_SETUP, {{256, 32}, {64, 8}, {48, 8}, {32, 8}, {24, 8}, {16, 4}});

    // 104 is the first icon group, the one the shell shows for the file.
    std::vector<int> groups;
    EnumResourceNamesW(m.handle, RT_GROUP_ICON, AddName, reinterpret_cast<LONG_PTR>(&groups));
    EXPECT_EQ(groups, (std::vector<int>{IDI_SETUP_CLASS, IDI_SETUP}));
}

// The icons do not depend on the UI language: stored once, neutral, so that
// no language's copy can drift from another's or double the image data.
TEST(SetupResources, IconsAreStoredLanguageNeutralOnly)
{
    Module m;
    ASSERT_NE(m.handle, nullptr);
    const std::vector<WORD> neutral = {MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)};
    for (LPCWSTR type : {RT_GROUP_ICON, RT_ICON}) {
        std::vector<int> names;
        EnumResourceNamesW(m.handle, type, AddName, reinterpret_cast<LONG_PTR>(&names));
        EXPECT_FALSE(names.empty()) << "no resource of type " << reinterpret_cast<ULONG_PTR>(type);
        for (int name : names) {
            ASSERT_GE(name, 0) << "an icon resource named by a text";
            EXPECT_EQ(Languages(m.handle, type, MAKEINTRESOURCEW(name)), neutral)
                << "type " << reinterpret_cast<ULONG_PTR>(type) << ", resource " << name;
        }
    }
}

TEST(SetupResources, IconsLoadAtTheSizesTheDialogAsksFor)
{
    HMODULE m = LoadLibraryExW(VELTO_SETUP_EXE_W, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(m, nullptr);
    for (int size : {32, 16}) {
        HICON icon = static_cast<HICON>(LoadImageA(m, MAKEINTRESOURCEA(IDI_SETUP), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm = {};
        GetObjectW(info.hbmMask, sizeof(bm), &bm);
        EXPECT_EQ(bm.bmWidth, size);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    HICON classIcon = LoadIconA(m, MAKEINTRESOURCEA(IDI_SETUP_CLASS));
    EXPECT_NE(classIcon, nullptr);
    FreeLibrary(m);
}

// --- Manifest and what is not there ------------------------------------------------------

TEST(SetupResources, ManifestAsksForInvokerRightsAndCommonControls6)
{
    Module m;
    ASSERT_NE(m.handle, nullptr);
    std::string xml = Resource(m.handle, RT_MANIFEST, MAKEINTRESOURCEW(IDR_MANIFEST), kEnglish);
    ASSERT_FALSE(xml.empty());
    const char* const wanted[] = {
        R"(<assemblyIdentity version="1.0.0.0" processorArchitecture="*" name="Vandrel.Velto.Setup" type="win32"/>)",
        R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
        R"(processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*")",
        R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
        R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>)",
        "<description>Velto installer</description>",
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}", // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // 10
    };
    for (const char* w : wanted)
        EXPECT_NE(xml.find(w), std::string::npos) << w;
    EXPECT_EQ(xml.find("requireAdministrator"), std::string::npos);
    EXPECT_EQ(xml.find("highestAvailable"), std::string::npos);

    // The system's own reader accepts it as the program's activation context.
    ACTCTXW ctx = {};
    ctx.cbSize = sizeof(ctx);
    ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    ctx.lpSource = VELTO_SETUP_EXE_W;
    ctx.lpResourceName = MAKEINTRESOURCEW(IDR_MANIFEST);
    HANDLE context = CreateActCtxW(&ctx);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << GetLastError();
    ReleaseActCtx(context);
}

// The version resource's content: tests/buildcheck/version_resource_test.cpp.
TEST(SetupResources, VersionButNoBitmapResource)
{
    Module m;
    ASSERT_NE(m.handle, nullptr);
    std::set<ULONG_PTR> types;
    EnumResourceTypesW(m.handle, AddType, reinterpret_cast<LONG_PTR>(&types));
    auto has = [&](LPCWSTR type) { return types.count(reinterpret_cast<ULONG_PTR>(type)) > 0; };
    EXPECT_FALSE(has(RT_BITMAP));
    for (LPCWSTR type : {RT_ICON, RT_GROUP_ICON, RT_DIALOG, RT_STRING, RT_MANIFEST, RT_VERSION})
        EXPECT_TRUE(has(type)) << reinterpret_cast<ULONG_PTR>(type);
}
} // namespace
