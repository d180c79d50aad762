// Extraction of the embedded payload into real folders of the test prefix:
// order, file times, progress steps, cancellation, damaged streams, locked
// targets (held by another process) and a disk that fills up.
#include "extract_helpers.h"

#include <algorithm>

namespace {
using namespace extract_test;
// Records, at each step, which payload files exist; answers from a script.
class RecordingProgress : public IExtractProgress {
public:
    explicit RecordingProgress(std::wstring folder, int cancelAtCall = 0)
        : folder_(std::move(folder)), cancelAt_(cancelAtCall) {}

    bool StepProgress() override
    {
        std::vector<bool> present;
        for (const PayloadEntry& row : kPayloadTable)
            present.push_back(vt::Exists(folder_ + L"\\" + vt::Widen(row.name)));
        seen.push_back(present);
        return static_cast<int>(seen.size()) != cancelAt_;
    }

    std::vector<std::vector<bool>> seen;

private:
    std::wstring folder_;
    int cancelAt_;
};

TEST(ExtractPayload, WritesSevenFilesInTableOrderWithTheirTimesAndNineSteps)
{
    vt::TestFolder base(L"extract-order");
    std::wstring folder = base / L"Velto";
    RecordingProgress progress(folder);
    ResetError();

    ASSERT_TRUE(ExtractPayload(vt::Narrow(folder).c_str(), false, &progress));

    ASSERT_EQ(9u, progress.seen.size());
    for (size_t call = 0; call < progress.seen.size(); call++) {
        for (int file = 0; file < kPayloadCount; file++) {
            // Call 0 comes before the folder, call k (1..7) before file k-1, call 8 after the last.
            bool expected = call >= 2 && file < static_cast<int>(call) - 1;
            EXPECT_EQ(expected, progress.seen[call][file]) << "call " << call << ", file " << kPayloadTable[file].name;
        }
    }
    for (const PayloadEntry& row : kPayloadTable) {
        std::wstring path = folder + L"\\" + vt::Widen(row.name);
        std::string content;
        ASSERT_TRUE(vt::ReadBytes(path, &content)) << row.name;
        EXPECT_EQ(Expand(row), content) << row.name;
        EXPECT_EQ(vt::AsUint64(row.lastWrite), vt::AsUint64(vt::LastWriteTime(path))) << row.name;
    }
    EXPECT_EQ(kExtractNone, ExtractError.kind) << "success leaves the record as it was";
}

TEST(ExtractPayload, SucceedsWithoutProgressAndIntoAnExistingFolder)
{
    vt::TestFolder folder(L"extract-existing");
    ASSERT_TRUE(ExtractPayload(folder.Utf8().c_str(), true, nullptr));
    ASSERT_TRUE(ExtractPayload(folder.Utf8().c_str(), true, nullptr)) << "again, over the first install";
    for (const PayloadEntry& row : kPayloadTable)
        EXPECT_TRUE(vt::Exists(folder / vt::Widen(row.name))) << row.name;
}

TEST(ExtractPayload, SuccessLeavesAnEarlierErrorAsItWas)
{
    vt::TestFolder folder(L"extract-keeps-error");
    ExtractError.kind = kExtractStream;
    strcpy(ExtractError.detail, "earlier");
    ASSERT_TRUE(ExtractPayload(folder.Utf8().c_str(), true, nullptr));
    EXPECT_EQ(kExtractStream, ExtractError.kind);
    EXPECT_STREQ("earlier", ExtractError.detail);
}

TEST(ExtractPayload, CancelAtTheLastStepReportsKindFourAlthoughEveryFileIsWritten)
{
    vt::TestFolder base(L"extract-cancel-last");
    std::wstring folder = base / L"Velto";
    RecordingProgress progress(folder, 9);
    ResetError();

    EXPECT_FALSE(ExtractPayload(vt::Narrow(folder).c_str(), false, &progress));
    EXPECT_EQ(kExtractCancelled, ExtractError.kind);
    EXPECT_EQ(vt::Narrow(folder), ExtractError.detail);
    for (const PayloadEntry& row : kPayloadTable)
        EXPECT_TRUE(vt::Exists(folder + L"\\" + vt::Widen(row.name))) << row.name;
}

TEST(ExtractPayload, CancelBeforeAnythingCreatesNothing)
{
    vt::TestFolder base(L"extract-cancel-first");
    std::wstring folder = base / L"Velto";
    RecordingProgress progress(folder, 1);

    EXPECT_FALSE(ExtractPayload(vt::Narrow(folder).c_str(), false, &progress));
    EXPECT_EQ(kExtractCancelled, ExtractError.kind);
    EXPECT_EQ(vt::Narrow(folder), ExtractError.detail);
    EXPECT_FALSE(vt::Exists(folder));
}

TEST(ExtractPayload, CancelBeforeTheThirdFileKeepsTheFirstTwo)
{
    vt::TestFolder folder(L"extract-cancel-middle");
    RecordingProgress progress(folder.Path(), 4);

    EXPECT_FALSE(ExtractPayload(folder.Utf8().c_str(), false, &progress));
    EXPECT_EQ(kExtractCancelled, ExtractError.kind);
    for (int i = 0; i < kPayloadCount; i++)
        EXPECT_EQ(i < 2, vt::Exists(folder / vt::Widen(kPayloadTable[i].name))) << kPayloadTable[i].name;
}

TEST(ExtractPayload, FolderThatCannotBeAFolderIsKindOne)
{
    vt::TestFolder base(L"extract-bad-folder");
    std::wstring file = base / L"plain-file";
    ASSERT_TRUE(vt::WriteBytes(file, "not a folder"));
    struct Case {
        const char* what;
        std::string folder;
    } cases[] = {
        {"empty text", ""},
        {"an existing file", vt::Narrow(file)},
        {"below a missing parent", vt::Narrow(base / L"missing\\deeper")},
    };
    for (const Case& c : cases) {
        RecordingProgress progress(vt::Widen(c.folder));
        ResetError();
        EXPECT_FALSE(ExtractPayload(c.folder.c_str(), false, &progress)) << c.what;
        EXPECT_EQ(kExtractFolder, ExtractError.kind) << c.what;
        EXPECT_EQ(c.folder, ExtractError.detail) << c.what;
        EXPECT_EQ(1u, progress.seen.size()) << c.what << ": no step after the first";
    }
    std::string content;
    ASSERT_TRUE(vt::ReadBytes(file, &content));
    EXPECT_EQ("not a folder", content);
}

// Every payload path must fit the 780-byte path buffer, terminator included:
// with "velto.chm" and "vtremove.exe" (12 bytes) the longest, a folder of
// 766 bytes is the longest that takes the whole payload.  A longer one is
// refused before it is made and before any file is written.
TEST(ExtractPayload, FolderTooLongForTheLongestNameIsKindOneAndMakesNothing)
{
    size_t longest = 0;
    for (const PayloadEntry& row : kPayloadTable)
        longest = std::max(longest, strlen(row.name));
    const size_t fits = kPathUtf8Size - 1 - 1 - longest;
    vt::TestFolder base(L"extract-long");
    struct Case {
        const char* what;
        std::wstring folder;
        bool installs;
    } cases[] = {
        {"longest that fits", LongFolder(base.Path(), fits), true},
        {"one byte more", LongFolder(base.Path(), fits + 1), false},
        {"its own backslash is no extra byte", LongFolder(base.Path(), fits) + L"\\", true},
        {"the most the command line takes", LongFolder(base.Path(), kPathUtf8Size - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CreateFoldersBelow(base.Path(), ParentOf(c.folder)));
        RecordingProgress progress(c.folder);
        ResetError();
        std::string folder = vt::Narrow(c.folder);
        if (c.installs) {
            ASSERT_TRUE(ExtractPayload(folder.c_str(), false, &progress));
            EXPECT_EQ(9u, progress.seen.size());
            for (const PayloadEntry& row : kPayloadTable) {
                std::string content;
                std::wstring path = c.folder + (c.folder.back() == L'\\' ? L"" : L"\\") + vt::Widen(row.name);
                ASSERT_TRUE(vt::ReadBytes(path, &content)) << row.name;
                EXPECT_EQ(Expand(row), content) << row.name;
            }
            vt::RemoveTree(c.folder);
            continue;
        }
        EXPECT_FALSE(ExtractPayload(folder.c_str(), false, &progress));
        EXPECT_EQ(kExtractFolder, ExtractError.kind);
        EXPECT_EQ(folder, ExtractError.detail);
        EXPECT_EQ(1u, progress.seen.size()) << "no step after the first";
        EXPECT_FALSE(vt::Exists(c.folder)) << "the folder was made";
        EXPECT_FALSE(vt::Exists(c.folder + L"\\velto.chm"));
    }
}

// Called on its own, one file whose path would not fit is refused before
// its stream is expanded or anything is opened.
TEST(ExtractFile, PathTooLongForTheBufferIsKindTwoWithTheFolder)
{
    vt::TestFolder base(L"extract-file-long");
    std::wstring folder = LongFolder(base.Path(), kPathUtf8Size - 1 - 1 - strlen("vtremove.exe") + 1);
    ASSERT_TRUE(CreateFoldersBelow(base.Path(), folder));
    const PayloadEntry& row = Row("vtremove.exe");
    ResetError();
    EXPECT_FALSE(ExtractFile(row.name, vt::Narrow(folder).c_str(), row.stream, row.compressedLength, 1,
                             row.lastWrite));
    EXPECT_EQ(kExtractFile, ExtractError.kind);
    EXPECT_EQ(vt::Narrow(folder), ExtractError.detail);
    EXPECT_FALSE(vt::Exists(folder + L"\\vtremove.exe"));
    // A name three bytes shorter fits.
    EXPECT_TRUE(ExtractFile("vtexc.png", vt::Narrow(folder).c_str(), Row("vtexc.png").stream,
                            Row("vtexc.png").compressedLength, 1, Row("vtexc.png").lastWrite))
        << "a shorter name fits behind the same folder";
}

// A detail longer than the record is cut after its last whole character.
TEST(ExtractPayload, OverlongDetailIsCutAtACharacterBoundary)
{
    std::string folder = "C:\\";
    for (int i = 0; i < 266; i++)
        folder += "\xE3\x81\x82"; // 801 bytes in all
    ResetError();
    EXPECT_FALSE(ExtractPayload(folder.c_str(), true, nullptr));
    EXPECT_EQ(kExtractFolder, ExtractError.kind);
    EXPECT_EQ(folder.substr(0, 3 + 258 * 3), ExtractError.detail) << "779 bytes would end inside a character";
}

TEST(ExtractPayload, JapaneseFolderNameWithBlanks)
{
    vt::TestFolder base(L"extract-\u65e5\u672c\u8a9e");
    std::wstring folder = base / L"\u30d9\u30eb\u30c8 \u30d5\u30a9\u30eb\u30c0";
    ASSERT_TRUE(ExtractPayload(vt::Narrow(folder).c_str(), true, nullptr));
    for (const PayloadEntry& row : kPayloadTable)
        EXPECT_TRUE(vt::Exists(folder + L"\\" + vt::Widen(row.name))) << row.name;
}

// --- One file: damaged streams -------------------------------------------------------

TEST(ExtractFile, DamagedStreamIsKindThreeAndLeavesTheOldFileUntouched)
{
    const PayloadEntry& row = Row("velto.exe");
    std::vector<unsigned char> whole = StreamOf(row);
    std::vector<unsigned char> badTrailer = whole;
    badTrailer[badTrailer.size() - 1] ^= 0x01; // Adler-32 no longer matches
    std::vector<unsigned char> badHeader = whole;
    badHeader[0] = 0x00;
    struct Case {
        const char* what;
        std::vector<unsigned char> stream;
        uint32_t length;
    } cases[] = {
        {"cut short by one byte", whole, row.compressedLength - 1},
        {"damaged Adler-32 trailer", badTrailer, row.compressedLength},
        {"not a zlib header", badHeader, row.compressedLength},
        {"empty", whole, 0},
    };
    vt::TestFolder folder(L"extract-damaged");
    std::wstring target = folder / L"velto.exe";
    const FILETIME oldTime = {0x12345678, 0x01D00000};
    for (const Case& c : cases) {
        ASSERT_TRUE(vt::WriteBytes(target, "previous release"));
        ASSERT_TRUE(vt::SetLastWriteTime(target, oldTime));
        ExtractError.kind = kExtractNone;
        strcpy(ExtractError.detail, "stale");

        EXPECT_FALSE(ExtractFile("velto.exe", folder.Utf8().c_str(), c.stream.data(), c.length, 1, row.lastWrite))
            << c.what;
        EXPECT_EQ(kExtractStream, ExtractError.kind) << c.what;
        EXPECT_STREQ("", ExtractError.detail) << c.what;
        std::string content;
        ASSERT_TRUE(vt::ReadBytes(target, &content));
        EXPECT_EQ("previous release", content) << c.what;
        EXPECT_EQ(vt::AsUint64(oldTime), vt::AsUint64(vt::LastWriteTime(target))) << c.what;
    }
}

// --- One file: locked targets -----------------------------------------------------------

TEST(ExtractFile, TargetThatCanBeNeitherOpenedNorMovedIsKindTwo)
{
    const PayloadEntry& row = Row("velto.chm");
    // Both folder forms give the same single-backslash path.
    vt::TestFolder folder(L"extract-stuck");
    std::wstring target = folder / L"velto.chm";
    ASSERT_TRUE(vt::WriteBytes(target, "held"));
    vt::FileHolder holder(target, 0);
    ASSERT_TRUE(holder.Held());
    for (std::string form : {folder.Utf8(), folder.Utf8() + "\\"}) {
        ResetError();
        EXPECT_FALSE(ExtractFile("velto.chm", form.c_str(), row.stream, row.compressedLength, 1, row.lastWrite));
        EXPECT_EQ(kExtractFile, ExtractError.kind);
        EXPECT_EQ(vt::Narrow(target), ExtractError.detail) << "folder given as " << form;
    }
    EXPECT_FALSE(vt::Exists(target + L".1")) << "it could not be moved";
    std::string content;
    holder.Release();
    ASSERT_TRUE(vt::ReadBytes(target, &content));
    EXPECT_EQ("held", content);
}

// A dialog run gives a file in use one retry (two opens), a silent run ten
// (eleven opens); each failed open waits 500 ms.  Nothing else waits, so the
// time counts the opens: a wait never ends early, and a busy machine only
// adds time, so the upper bound keeps the larger margin, just under one
// attempt more.
TEST(ExtractPayload, AFileInUseIsRetriedOnceInADialogRunAndTenTimesSilent)
{
    struct Case {
        bool silent;
        double seconds;
    } cases[] = {{false, 1.0}, {true, 5.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silent ? "silent" : "dialog");
        vt::TestFolder folder(L"extract-retries");
        std::wstring target = folder / vt::Widen(kPayloadTable[0].name);
        vt::FileHolder holder(target, 0);
        ASSERT_TRUE(holder.Held());
        RecordingProgress progress(folder.Path());
        ResetError();
        DWORD start = GetTickCount();
        EXPECT_FALSE(ExtractPayload(folder.Utf8().c_str(), c.silent, c.silent ? nullptr : &progress));
        double took = SecondsSince(start);
        EXPECT_EQ(kExtractFile, ExtractError.kind);
        EXPECT_EQ(vt::Narrow(target), ExtractError.detail);
        EXPECT_GT(took, c.seconds - 0.1) << "one open fewer would take " << c.seconds - 0.5 << " s";
        EXPECT_LT(took, c.seconds + 0.45) << "one open more would take " << c.seconds + 0.5 << " s";
    }
}

TEST(ExtractFile, SilentModeWaitsForATargetThatIsFreedWithinFiveSeconds)
{
    const PayloadEntry& row = Row("vtcmd.exe");
    vt::TestFolder folder(L"extract-freed");
    std::wstring target = folder / L"vtcmd.exe";
    vt::FileHolder holder(target, 0, 2000);
    ASSERT_TRUE(holder.Held());
    DWORD start = GetTickCount();
    ASSERT_TRUE(ExtractFile("vtcmd.exe", folder.Utf8().c_str(), row.stream, row.compressedLength, 10, row.lastWrite));
    EXPECT_GE(SecondsSince(start), 1.4);
    EXPECT_FALSE(vt::Exists(target + L".1")) << "no rotation";
    std::string content;
    ASSERT_TRUE(vt::ReadBytes(target, &content));
    EXPECT_EQ(Expand(row), content);
}

// --- One file: a disk that fills up ----------------------------------------------------------

TEST(ExtractFile, ShortWriteOnAFullDiskRemovesThePartialFile)
{
    // scripts/test mounts a 256 KiB volume as T:.
    ULARGE_INTEGER freeBytes;
    if (!GetDiskFreeSpaceExW(L"T:\\", &freeBytes, nullptr, nullptr))
        GTEST_SKIP() << "no small volume as T: (it needs the rights to mount one)";
    const PayloadEntry& row = Row("velto.exe");
    const std::string fresh = Expand(row);
    std::wstring folder = L"T:\\full-disk";
    vt::RemoveTree(folder);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // Leave less room than the file needs, but some: the write starts and comes up short.
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"T:\\", &freeBytes, nullptr, nullptr));
    ASSERT_GT(freeBytes.QuadPart, 16384u);
    ASSERT_GT(fresh.size(), 8192u);
    uint64_t fill = freeBytes.QuadPart - fresh.size() / 2;
    ASSERT_TRUE(vt::WriteBytes(folder + L"\\filler", std::string(static_cast<size_t>(fill), 'x')));

    ResetError();
    EXPECT_FALSE(ExtractFile("velto.exe", "T:\\full-disk", row.stream, row.compressedLength, 1, row.lastWrite));
    EXPECT_EQ(kExtractFile, ExtractError.kind);
    EXPECT_STREQ("T:\\full-disk\\velto.exe", ExtractError.detail);
    EXPECT_FALSE(vt::Exists(folder + L"\\velto.exe")) << "a truncated file must not look like a release file";
    vt::RemoveTree(folder);
}

// --- The output block ------------------------------------------------------------------------

TEST(TPageBuffer, ReservesOnePageMoreThanItCommitsAndReleasesEverything)
{
    TPageBuffer buffer;
    ASSERT_TRUE(buffer.Reserve());
    ASSERT_NE(nullptr, buffer.base);
    EXPECT_EQ(TPageBuffer::kMaximum, buffer.committed);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_NE(0u, VirtualQuery(buffer.base, &info, sizeof info));
    EXPECT_EQ(static_cast<DWORD>(MEM_COMMIT), info.State);
    EXPECT_EQ(TPageBuffer::kMaximum, info.RegionSize);
    ASSERT_NE(0u, VirtualQuery(buffer.base + TPageBuffer::kMaximum, &info, sizeof info));
    EXPECT_EQ(static_cast<DWORD>(MEM_RESERVE), info.State) << "the last page is never committed";
    EXPECT_EQ(4096u, info.RegionSize);
    EXPECT_FALSE(buffer.Grow()) << "the maximum is committed already";

    BYTE* base = buffer.base;
    buffer.Release();
    EXPECT_EQ(nullptr, buffer.base);
    EXPECT_EQ(0u, buffer.committed);
    EXPECT_EQ(0u, buffer.used);
    ASSERT_NE(0u, VirtualQuery(base, &info, sizeof info));
    EXPECT_EQ(static_cast<DWORD>(MEM_FREE), info.State);
}

} // namespace
