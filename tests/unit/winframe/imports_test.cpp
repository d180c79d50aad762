// USER32 and COMCTL32 are delay-loaded: absent from the load-time import
// table, present as delay-import descriptors, InitCommonControls by ordinal 17;
// in setup.exe SHELL32, OLE32 and OLEAUT32 too.
// GNU ld leaves the delay-import data directory empty, so the descriptors
// are found through the DLL name they point at.  COM, bound late, is also
// started late: at its first use, not with the application.
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "tapp.h"
#include "testlib.h"

namespace {

// One imported function. byOrdinal says which of the other two fields counts; the unused one is
// left 0 or empty.
struct Import {
    bool byOrdinal;
    unsigned ordinal;
    std::string name;
};

// Reads a 32-bit program file as plain bytes, without loading it. Load must succeed before the
// queries, which turn the image's relative addresses into file offsets through the section list.
// Use one object per file, since Load only appends sections.
class PeImage {
public:
    bool Load(const std::wstring& path)
    {
        if (!vt::ReadBytes(path, &bytes_) || bytes_.size() < 0x400)
            return false;
        uint32_t pe = U32(0x3C);
        // 0xF8 covers the signature (4), the file header (20) and the 32-bit optional header
        // (224). The magic 0x10B admits 32-bit images only; the offsets used below do not fit the
        // 64-bit layout.
        if (pe + 0xF8 > bytes_.size() || memcmp(&bytes_[pe], "PE\0\0", 4) != 0 || U16(pe + 0x18) != 0x10B)
            return false;
        unsigned sections = U16(pe + 6);
        // The section table follows the optional header, whose own size is at pe + 0x14.
        uint32_t table = pe + 0x18 + U16(pe + 0x14);
        for (unsigned i = 0; i < sections; i++) {
            uint32_t s = table + 40 * i;
            // Address, size and file position of the section. The larger of its memory and file
            // sizes is taken, as either may exceed the other.
            sections_.push_back({U32(s + 12), std::max(U32(s + 8), U32(s + 16)), U32(s + 20)});
        }
        importRva_ = U32(pe + 0x18 + 0x68); // data directory 1: imports
        return true;
    }

    // Names of the DLLs in the load-time import table.
    std::vector<std::string> LoadTimeDlls() const
    {
        std::vector<std::string> dlls;
        std::optional<uint32_t> d = Offset(importRva_);
        // Descriptors are 20 bytes each, with the name's address at +12, and one without a name
        // ends the table. An import address outside the sections gives an empty list.
        for (uint32_t at = d.value_or(0); d && at + 20 <= bytes_.size(); at += 20) {
            uint32_t nameRva = U32(at + 12);
            if (!nameRva)
                break;
            dlls.push_back(Upper(Text(nameRva)));
        }
        return dlls;
    }

    // The delay-import entries for dll, or nothing when there is no descriptor.
    std::optional<std::vector<Import>> DelayImports(const char* dll) const
    {
        std::string want = Upper(dll);
        // Tries each 4-byte boundary of the file as the start of a 32-byte descriptor.
        for (size_t at = 0; at + 32 <= bytes_.size(); at += 4) {
            // ImgDelayDescr: attributes 1 (RVAs), name, module handle, IAT, INT, ...
            if (U32(at) != 1)
                continue;
            uint32_t nameRva = U32(at + 4), intRva = U32(at + 16);
            // A 1 is common in any file, so a candidate counts only if its name, IAT and INT
            // addresses all map into the file and the name is the wanted one. The loop below
            // depends on this when it dereferences Offset(intRva).
            if (!Offset(nameRva) || !Offset(intRva) || !Offset(U32(at + 12)) || Upper(Text(nameRva)) != want)
                continue;
            std::vector<Import> imports;
            for (uint32_t e = *Offset(intRva); e + 4 <= bytes_.size() && U32(e); e += 4) {
                uint32_t entry = U32(e);
                // The top bit marks an ordinal: 0x80000011 is ordinal 17. Otherwise the entry is
                // the address of a 2-byte hint followed by the name, hence the + 2.
                if (entry & 0x80000000u)
                    imports.push_back({true, entry & 0xFFFF, ""});
                else
                    imports.push_back({false, 0, Text(entry + 2)});
            }
            return imports;
        }
        return std::nullopt;
    }

private:
    struct Section {
        uint32_t rva, size, raw;
    };
    std::string bytes_;
    std::vector<Section> sections_;
    uint32_t importRva_ = 0;

    uint32_t U32(size_t at) const
    {
        // A read past the end gives 0, which the table loops take as the end of the table. memcpy
        // allows offsets that are not aligned.
        uint32_t v = 0;
        if (at + 4 <= bytes_.size())
            memcpy(&v, &bytes_[at], 4);
        return v;
    }
    uint16_t U16(size_t at) const
    {
        uint16_t v = 0;
        if (at + 2 <= bytes_.size())
            memcpy(&v, &bytes_[at], 2);
        return v;
    }
    std::optional<uint32_t> Offset(uint32_t rva) const
    {
        // In a section at address 0x2000 with file position 0x800, address 0x2010 gives 0x810. An
        // address in no section, or one that falls beyond the file's end, gives nothing.
        for (const Section& s : sections_)
            if (rva >= s.rva && rva < s.rva + s.size && rva - s.rva + s.raw < bytes_.size())
                return rva - s.rva + s.raw;
        return std::nullopt;
    }
    std::string Text(uint32_t rva) const
    {
        std::optional<uint32_t> at = Offset(rva);
        if (!at)
            return "";
        // Without a closing zero the text runs to the end of the file.
        size_t end = bytes_.find('\0', *at);
        return bytes_.substr(*at, (end == std::string::npos ? bytes_.size() : end) - *at);
    }
    static std::string Upper(std::string s)
    {
        // toupper is undefined for negative values, which a plain char above 0x7F may be.
        for (char& c : s)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return s;
    }
};

bool HasName(const std::vector<Import>& imports, const char* name)
{
    return std::any_of(imports.begin(), imports.end(), [&](const Import& i) { return !i.byOrdinal && i.name == name; });
}

bool HasOrdinal(const std::vector<Import>& imports, unsigned ordinal)
{
    return std::any_of(imports.begin(), imports.end(), [&](const Import& i) { return i.byOrdinal && i.ordinal == ordinal; });
}

void ExpectNoLoadTimeUiDlls(const PeImage& image)
{
    std::vector<std::string> dlls = image.LoadTimeDlls();
    // An empty list would let the two counts below pass without having shown anything.
    EXPECT_FALSE(dlls.empty());
    EXPECT_EQ(std::count(dlls.begin(), dlls.end(), "USER32.DLL"), 0);
    EXPECT_EQ(std::count(dlls.begin(), dlls.end(), "COMCTL32.DLL"), 0);
}

// USER32 entries by name (those given, which the program is known to call),
// COMCTL32's InitCommonControls by ordinal 17 only.
void ExpectDelayLoadedUi(const PeImage& image, std::vector<const char*> user32Names = {"CreateWindowExW", "GetMessageW"})
{
    auto user32 = image.DelayImports("USER32.dll");
    // Stops this helper before the dereference below; the calling test itself goes on.
    ASSERT_TRUE(user32.has_value());
    for (const char* name : user32Names)
        EXPECT_TRUE(HasName(*user32, name)) << name;
    auto comctl32 = image.DelayImports("COMCTL32.dll");
    ASSERT_TRUE(comctl32.has_value());
    EXPECT_TRUE(HasOrdinal(*comctl32, 17));
    EXPECT_FALSE(HasName(*comctl32, "InitCommonControls"));
}

// A program built on the framework the way setup.exe is.
TEST(Imports, FrameworkProgramDelayLoadsUser32AndComctl32)
{
    PeImage image;
    ASSERT_TRUE(image.Load(VELTO_TEST_BIN_W L"\\wfprobe.exe"));
    ExpectNoLoadTimeUiDlls(image);
    ExpectDelayLoadedUi(image);
}

TEST(Imports, SetupExe)
{
    PeImage image;
    ASSERT_TRUE(image.Load(VELTO_SETUP_EXE_W));
    ExpectNoLoadTimeUiDlls(image);
    // The message loop and the usage message; it opens no window of its own yet.
    ExpectDelayLoadedUi(image, {"GetMessageW", "MessageBoxA"});
    // The shell, COM and the firewall's strings are bound at their first use
    // too, not loaded with the program before its dialog shows.
    std::vector<std::string> dlls = image.LoadTimeDlls();
    for (const char* dll : {"SHELL32.DLL", "OLE32.DLL", "OLEAUT32.DLL"})
        EXPECT_EQ(std::count(dlls.begin(), dlls.end(), dll), 0) << dll;
    auto ole32 = image.DelayImports("OLE32.dll");
    ASSERT_TRUE(ole32.has_value());
    EXPECT_TRUE(HasName(*ole32, "CoInitialize"));
    EXPECT_TRUE(HasName(*ole32, "CoCreateInstance"));
    auto oleaut32 = image.DelayImports("OLEAUT32.dll");
    ASSERT_TRUE(oleaut32.has_value());
    EXPECT_TRUE(HasName(*oleaut32, "SysAllocString"));
    EXPECT_TRUE(HasName(*oleaut32, "VariantClear"));
}

// In this very process: a USER32 entry points at its delay thunk (inside
// this image) until the first call binds it to USER32 itself.
uintptr_t* DelayIatSlot(HMODULE image, const char* dll, const char* function)
{
    // Unlike PeImage this walks the image as loaded, where a relative address is simply added to
    // base and no section lookup is needed.
    auto base = reinterpret_cast<const char*>(image);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    DWORD size = nt->OptionalHeader.SizeOfImage;
    auto inImage = [&](DWORD rva) { return rva > 0 && rva < size; };
    for (DWORD at = 0; at + 32 <= size; at += 4) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(base + at, &mbi, sizeof mbi) || mbi.State != MEM_COMMIT || (mbi.Protect & PAGE_NOACCESS) ||
            (mbi.Protect & PAGE_GUARD)) {
            // Jumps over a region that cannot be read. The 4 is taken off because the loop adds it
            // again: a region from 0x3000 to 0x4000 sets at to 0x3FFC, and the next round starts
            // at 0x4000.
            at = static_cast<DWORD>(static_cast<const char*>(mbi.BaseAddress) + mbi.RegionSize - base) - 4;
            continue;
        }
        auto d = reinterpret_cast<const DWORD*>(base + at);
        if (d[0] != 1 || !inImage(d[1]) || !inImage(d[3]) || !inImage(d[4]) || _stricmp(base + d[1], dll) != 0)
            continue;
        auto names = reinterpret_cast<const DWORD*>(base + d[4]);
        // The name and address tables run in parallel, so the index of the matching name is also
        // the index of its slot.
        auto slots = reinterpret_cast<uintptr_t*>(const_cast<char*>(base) + d[3]);
        for (int i = 0; names[i]; i++)
            if (!(names[i] & 0x80000000u) && !strcmp(base + names[i] + 2, function))
                return &slots[i];
        return nullptr;
    }
    return nullptr;
}

// Depends on nothing in this program having called GetDoubleClickTime earlier, as the slot would
// then be bound already.
TEST(Imports, User32IsBoundAtFirstUse)
{
    HMODULE self = GetModuleHandleW(nullptr);
    uintptr_t* slot = DelayIatSlot(self, "USER32.dll", "GetDoubleClickTime");
    ASSERT_NE(slot, nullptr);
    auto within = [](uintptr_t p, HMODULE m) {
        auto base = reinterpret_cast<uintptr_t>(m);
        auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
            base + reinterpret_cast<const IMAGE_DOS_HEADER*>(m)->e_lfanew);
        return p >= base && p < base + nt->OptionalHeader.SizeOfImage;
    };
    EXPECT_TRUE(within(*slot, self)) << "not bound before the first call";
    EXPECT_NE(GetDoubleClickTime(), 0u);
    // Asked for only after the call, which has loaded USER32 by then if it was not loaded before.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    ASSERT_NE(user32, nullptr);
    EXPECT_TRUE(within(*slot, user32)) << "bound to USER32 by the first call";
}

// On a thread of its own, where no window of this process has taken the
// focus (under Wine the input method starts COM on such a thread): the
// application's start leaves the thread without an apartment, the first
// UseCom makes it a single-threaded one and a second changes nothing, and
// the application's end takes it down again.
TEST(Imports, ComStartsAtItsFirstUseAndEndsWithTheApplication)
{
    class TComApp : public TApp {
    public:
        using TApp::TApp;
        bool CreateMainWindow() override { return false; }
    };
    auto apartment = [] {
        APTTYPE type = APTTYPE_CURRENT;
        APTTYPEQUALIFIER qualifier;
        return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) ? static_cast<int>(type) : -1;
    };
    int atStart = 0, afterFirst = 0, afterSecond = 0, atEnd = 0;
    TApp* before = CurrentApp;
    std::thread([&] {
        auto* app = new TComApp(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL);
        atStart = apartment();
        UseCom();
        afterFirst = apartment();
        UseCom();
        afterSecond = apartment();
        delete app;
        atEnd = apartment();
    }).join();
    CurrentApp = before;
    EXPECT_EQ(-1, atStart) << "no apartment before the first use";
    // The process's first single-threaded apartment is its main one.
    EXPECT_TRUE(afterFirst == APTTYPE_MAINSTA || afterFirst == APTTYPE_STA) << afterFirst;
    EXPECT_EQ(afterFirst, afterSecond);
    EXPECT_EQ(-1, atEnd) << "the application's end uninitialises COM";
}

} // namespace
