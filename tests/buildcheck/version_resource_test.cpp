// setup.exe's version resource as Windows' own version API reads it: the
// build's version (VELTO_VERSION) in the binary fields and in the one US
// English string table that the translation list names, beside the product's
// name, its maker and the program's description.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testlib.h"
#include "velto_version.h"

namespace {

class VersionResource : public ::testing::Test {
protected:
    void SetUp() override
    {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(VELTO_SETUP_EXE_W, &ignored);
        ASSERT_NE(0u, size) << "no version resource; error " << GetLastError();
        block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(VELTO_SETUP_EXE_W, 0, size, block.data()));
    }

    // The value at path, or null; its length in bytes or (for a text) in UTF-16 units.
    const void* Query(const std::wstring& path, UINT* length)
    {
        void* value = nullptr;
        *length = 0;
        return VerQueryValueW(block.data(), path.c_str(), &value, length) ? value : nullptr;
    }

    std::vector<unsigned char> block;
};

// The version's numbers, missing ones 0: "4.81" is 4, 81, 0, 0.
std::vector<unsigned> Numbers(const char* text)
{
    std::vector<unsigned> numbers;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        numbers.push_back(static_cast<unsigned>(strtoul(p, &end, 10)));
        p = *end == '.' ? end + 1 : end;
    }
    numbers.resize(4, 0);
    return numbers;
}

TEST_F(VersionResource, BinaryFieldsHoldTheVersionsNumbers)
{
    UINT length = 0;
    auto fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", &length));
    ASSERT_NE(nullptr, fixed);
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    std::vector<unsigned> v = Numbers(VELTO_VERSION);
    EXPECT_EQ((v[0] << 16) | v[1], fixed->dwFileVersionMS);
    EXPECT_EQ((v[2] << 16) | v[3], fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VOS_NT_WINDOWS32), fixed->dwFileOS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
    EXPECT_EQ(0u, fixed->dwFileFlags);
}

TEST_F(VersionResource, OneEnglishTableNamedByTheTranslationList)
{
    UINT length = 0;
    auto pairs = static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", &length));
    ASSERT_NE(nullptr, pairs);
    ASSERT_EQ(4u, length) << "one language and code page";
    EXPECT_EQ(0x0409, pairs[0]);
    EXPECT_EQ(1200, pairs[1]);

    struct Row {
        const wchar_t* name;
        std::wstring text;
    };
    const Row rows[] = {
        {L"CompanyName", L"Vandrel Works"},
        {L"FileDescription", L"Velto Setup"},
        {L"FileVersion", vt::Widen(VELTO_VERSION)},
        {L"ProductName", L"Velto for Win"},
        {L"ProductVersion", vt::Widen(VELTO_VERSION)},
    };
    for (const Row& row : rows) {
        auto text = static_cast<const wchar_t*>(Query(std::wstring(L"\\StringFileInfo\\040904B0\\") + row.name, &length));
        ASSERT_NE(nullptr, text) << vt::Narrow(row.name);
        EXPECT_EQ(row.text, text) << vt::Narrow(row.name);
        EXPECT_EQ(row.text.size() + 1, length) << vt::Narrow(row.name) << ": counted with its NUL";
    }
}

} // namespace
