// The streams of this program's own file read through views of the file:
// each stream mapped afresh for the check and again for its file, the pages
// left behind reset inside those views alone, every view unmapped and the
// file let go on every way out; and the streams read where they are when
// they lie outside the file or the file cannot be had.  This test program
// links the build's payload as setup.exe does, so its own file holds the
// streams of kPayloadTable.
#include "extract_helpers.h"

#include <algorithm>

namespace {
using namespace extract_test;

std::wstring OwnFile()
{
    wchar_t self[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    return std::wstring(self, n);
}

// The row of kPayloadTable whose stream a view holds at its end (where the
// extraction's view of a stream ends), or -1.
int RowAtEnd(const BYTE* view, SIZE_T size)
{
    for (int i = 0; i < kPayloadCount; i++) {
        const PayloadEntry& row = kPayloadTable[i];
        if (row.compressedLength <= size && memcmp(view + size - row.compressedLength, row.stream, row.compressedLength) == 0)
            return i;
    }
    return -1;
}

// Watches, through this program's imports, the views the code under test
// maps and unmaps and the pages it resets; refuse makes every view fail.
// Each view's content is matched to its row while it is fresh.
class ViewWatch : public vt::ImportWatch<ViewWatch> {
public:
    explicit ViewWatch(bool refuse = false) : refuse_(refuse)
    {
        Watch("MapViewOfFile", reinterpret_cast<void*>(&Map));
        Watch("UnmapViewOfFile", reinterpret_cast<void*>(&Unmap));
        Watch("VirtualAlloc", reinterpret_cast<void*>(&Alloc));
    }

    struct View {
        const BYTE* base;
        SIZE_T size;
        DWORD offset;
        int row;
        bool unmapped = false;
        SIZE_T reset = 0; // the highest end of a reset, from base
    };
    std::vector<View> views;
    int refused = 0;
    int unmapsOfNoView = 0;
    std::vector<std::string> badResets; // resets outside a live view, or not of whole pages

    size_t Live() const
    {
        return std::count_if(views.begin(), views.end(), [](const View& v) { return !v.unmapped; });
    }
    std::vector<int> Rows() const
    {
        std::vector<int> rows;
        for (const View& v : views)
            rows.push_back(v.row);
        return rows;
    }

private:
    static LPVOID WINAPI Map(HANDLE mapping, DWORD access, DWORD high, DWORD low, SIZE_T size)
    {
        ViewWatch* self = Current();
        if (self->refuse_) {
            self->refused++;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        void* view = self->Real<decltype(&MapViewOfFile)>(0)(mapping, access, high, low, size);
        if (view)
            self->views.push_back({static_cast<const BYTE*>(view), size, low, RowAtEnd(static_cast<const BYTE*>(view), size)});
        return view;
    }
    static BOOL WINAPI Unmap(LPCVOID at)
    {
        ViewWatch* self = Current();
        for (View& v : self->views)
            if (v.base == at && !v.unmapped)
                v.unmapped = true;
        if (std::none_of(self->views.begin(), self->views.end(), [at](const View& v) { return v.base == at; }))
            self->unmapsOfNoView++;
        return self->Real<decltype(&UnmapViewOfFile)>(1)(at);
    }
    static LPVOID WINAPI Alloc(LPVOID at, SIZE_T size, DWORD type, DWORD protect)
    {
        ViewWatch* self = Current();
        if (type == MEM_RESET) {
            const BYTE* p = static_cast<const BYTE*>(at);
            auto in = std::find_if(self->views.begin(), self->views.end(), [&](const View& v) {
                return !v.unmapped && p >= v.base && p + size <= v.base + v.size;
            });
            if (in == self->views.end() || reinterpret_cast<uintptr_t>(p) % 4096 || size % 4096)
                self->badResets.push_back(std::to_string(reinterpret_cast<uintptr_t>(p)) + "+" + std::to_string(size));
            else
                in->reset = std::max<SIZE_T>(in->reset, p + size - in->base);
        }
        return self->Real<decltype(&VirtualAlloc)>(2)(at, size, type, protect);
    }
    bool refuse_;
};

// Whether nobody holds this program's file open: it opens without sharing.
// (Under this system a running program's file cannot be opened for writing
// or deleting at all, so what the extraction's handle shares cannot show.)
bool OwnFileFree()
{
    HANDLE file = CreateFileW(OwnFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// At each step: the views alive and whether the program's file is held.
class StepWatch : public IExtractProgress {
public:
    StepWatch(const ViewWatch& watch, int cancelAt = 0) : watch_(watch), cancelAt_(cancelAt) {}
    bool StepProgress() override
    {
        live.push_back(watch_.Live());
        held.push_back(!OwnFileFree());
        return static_cast<int>(live.size()) != cancelAt_;
    }
    std::vector<size_t> live;
    std::vector<bool> held;

private:
    const ViewWatch& watch_;
    int cancelAt_;
};

std::vector<int> CheckThenWrite()
{
    std::vector<int> rows;
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < kPayloadCount; i++)
            rows.push_back(i);
    return rows;
}

// The install from the program's own payload: each stream checked through a
// view of its own and inflated from a second, fresh one (seven, then seven,
// in table order), each at the file's allocation granularity, unmapped
// before the next step; pages reset only inside a live view, and the large
// streams' pages do go; the program's file held against changes for the
// extraction from just after the first step and let go after (by a handle that
// shares it for reading alone); the seven files byte-exact.
TEST(ExtractThroughViews, TheProgramsOwnStreamsAreReadThroughFreshViewsOfItsFile)
{
    ASSERT_TRUE(OwnFileFree()) << "nothing holds the program's file before";
    vt::TestFolder base(L"extract-views");
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "over an old install" : "into a new folder");
        std::wstring folder = base / (update ? L"old" : L"new");
        ASSERT_NO_FATAL_FAILURE(PrepareFolder(folder, update));
        ViewWatch watch;
        ASSERT_TRUE(watch.Watching());
        StepWatch steps(watch);
        ResetError();
        ASSERT_TRUE(ExtractPayload(vt::Narrow(folder).c_str(), true, &steps));

        EXPECT_EQ(CheckThenWrite(), watch.Rows()) << "-1: a view that does not end with a stream of the table";
        for (const ViewWatch::View& v : watch.views) {
            EXPECT_EQ(0u, v.offset % 65536) << "row " << v.row;
            EXPECT_TRUE(v.unmapped) << "row " << v.row;
            uint32_t length = v.row < 0 ? 0 : kPayloadTable[v.row].compressedLength;
            if (length >= 3 * 4096) {
                EXPECT_GT(v.reset, v.size - length) << "row " << v.row << ": nothing of its stream left the resident set";
            }
        }
        EXPECT_EQ(std::vector<std::string>{}, watch.badResets);
        EXPECT_EQ(0, watch.unmapsOfNoView);
        EXPECT_EQ(std::vector<size_t>(9, 0), steps.live) << "views alive at each step";
        std::vector<bool> held(9, true);
        held[0] = false; // opened after the first step, which may cancel
        EXPECT_EQ(held, steps.held) << "the program's file held at each step";
        EXPECT_TRUE(OwnFileFree()) << "the program's file still held";
        EXPECT_EQ(AllSeven("new"), InstallState(folder));
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder));
        EXPECT_EQ(kExtractNone, ExtractError.kind);
    }
}

// Every way out of an extraction from the program's own streams unmaps
// every view and lets the file go: a stream damaged in the table's checksum
// (found by the check, before the folder is made), a stream that passes the
// check but ends too soon (found while writing its file), a cancel.
TEST(ExtractThroughViews, EveryWayOutUnmapsEveryViewAndLetsTheFileGo)
{
    const int last = kPayloadCount - 1;
    const PayloadEntry& row = kPayloadTable[last];
    // Both rows still point into the program's own file.
    PayloadEntry damaged[kPayloadCount], cut[kPayloadCount];
    std::copy(std::begin(kPayloadTable), std::end(kPayloadTable), damaged);
    std::copy(std::begin(kPayloadTable), std::end(kPayloadTable), cut);
    damaged[last].streamCheck ^= 1;
    cut[last].compressedLength = row.compressedLength / 2;
    cut[last].streamCheck = Adler32(1, row.stream, cut[last].compressedLength);
    struct Case {
        const char* what;
        const PayloadEntry* table;
        int cancelAt;
        ExtractErrorKind kind;
        size_t views; // the seven checks, then the files begun
        size_t steps; // one: the check failed before the folder was made
    } cases[] = {
        {"a damaged stream", damaged, 0, kExtractStream, kPayloadCount, 1},
        {"a stream cut short", cut, 0, kExtractStream, 2 * kPayloadCount, kPayloadCount + 1},
        {"cancelled before the fourth file", kPayloadTable, 5, kExtractCancelled, kPayloadCount + 3, 5},
    };
    vt::TestFolder base(L"extract-views-out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring parent = base / L"fresh";
        std::wstring folder = parent + L"\\Velto";
        ViewWatch watch;
        ASSERT_TRUE(watch.Watching());
        StepWatch steps(watch, c.cancelAt);
        ResetError();

        EXPECT_FALSE(ExtractPayload(vt::Narrow(folder).c_str(), true, &steps, c.table));

        EXPECT_EQ(c.kind, ExtractError.kind);
        EXPECT_EQ(c.views, watch.views.size());
        EXPECT_EQ(0u, watch.Live()) << "views left mapped";
        EXPECT_EQ(std::vector<std::string>{}, watch.badResets);
        EXPECT_TRUE(OwnFileFree()) << "the program's file still held";
        EXPECT_EQ(std::vector<size_t>(c.steps, 0), steps.live) << "views alive at each step";
        EXPECT_FALSE(vt::Exists(parent)) << "the folders made are left behind";
        vt::RemoveTree(parent);
    }
}

// Where the streams cannot be read through views, they are read where they
// are, nothing is reset, and the install is the same: a table in memory
// (outside the program's file), the program's file held by another program
// that shares it with nobody, views that cannot be mapped.
TEST(ExtractThroughViews, StreamsThatCannotBeReadThroughViewsAreReadWhereTheyAre)
{
    std::vector<unsigned char> copies[kPayloadCount];
    PayloadEntry inMemory[kPayloadCount];
    for (int i = 0; i < kPayloadCount; i++) {
        copies[i] = StreamOf(kPayloadTable[i]);
        inMemory[i] = kPayloadTable[i];
        inMemory[i].stream = copies[i].data();
    }
    struct Case {
        const char* what;
        const PayloadEntry* table;
        bool holdFile;
        bool refuseViews;
    } cases[] = {
        {"a table in memory", inMemory, false, false},
        {"the program's file held, shared with nobody", kPayloadTable, true, false},
        {"no view to be had", kPayloadTable, false, true},
    };
    vt::TestFolder base(L"extract-views-fallback");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring folder = base / L"Velto";
        std::unique_ptr<vt::FileHolder> holder;
        if (c.holdFile) {
            holder = std::make_unique<vt::FileHolder>(OwnFile(), 0);
            ASSERT_TRUE(holder->Held()) << "this system lets a running program's file be held";
        }
        ViewWatch watch(c.refuseViews);
        ASSERT_TRUE(watch.Watching());
        ResetError();

        ASSERT_TRUE(ExtractPayload(vt::Narrow(folder).c_str(), true, nullptr, c.table));

        EXPECT_EQ(0u, watch.views.size()) << "views made";
        EXPECT_EQ(c.refuseViews ? 2 * kPayloadCount : 0, watch.refused);
        EXPECT_EQ(std::vector<std::string>{}, watch.badResets) << "pages reset outside a view";
        EXPECT_EQ(AllSeven("new"), InstallState(folder));
        EXPECT_EQ(kExtractNone, ExtractError.kind);
        if (holder)
            holder->Release();
        vt::RemoveTree(folder);
    }
}

} // namespace
