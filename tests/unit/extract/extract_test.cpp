// Extraction of the embedded payload into real folders of the test prefix:
// order, file times, progress steps, cancellation, damaged streams, locked
// targets (held by another process), and what an earlier run that was
// ended half-way left behind.
#include "extract_helpers.h"

#include <algorithm>

namespace {
using namespace extract_test;
// Records, at each step, which payload files and which new files waiting
// under their temporary names exist; answers from a script.
class RecordingProgress : public IExtractProgress {
public:
    explicit RecordingProgress(std::wstring folder, int cancelAtCall = 0)
        : folder_(std::move(folder)), cancelAt_(cancelAtCall) {}

    bool StepProgress() override
    {
        std::vector<bool> present, waiting;
        for (const PayloadEntry& row : kPayloadTable) {
            present.push_back(vt::Exists(PathOf(folder_, row)));
            waiting.push_back(vt::Exists(PathOf(folder_, row, kNewSuffix)));
        }
        seen.push_back(present);
        written.push_back(waiting);
        return static_cast<int>(seen.size()) != cancelAt_;
    }

    std::vector<std::vector<bool>> seen;
    std::vector<std::vector<bool>> written;

private:
    std::wstring folder_;
    int cancelAt_;
};

// All seven are written whole before any stands in place: at each step the
// files written so far wait under their temporary names, and no target
// appears until the last step is past.
TEST(ExtractPayload, WritesAllSevenUnderTemporaryNamesBeforeAnyIsPutInPlace)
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
            EXPECT_EQ(expected, progress.written[call][file]) << "call " << call << ", file " << kPayloadTable[file].name;
            EXPECT_FALSE(progress.seen[call][file]) << "call " << call << ", file " << kPayloadTable[file].name;
        }
    }
    EXPECT_EQ(AllSeven("new"), InstallState(folder)) << "each with its content and time";
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder));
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

// A cancel at any step after the first, the last included, leaves the old
// install as it was and takes the files written so far away.
TEST(ExtractPayload, CancelLeavesTheOldInstallWholeAndNoTemporaryFiles)
{
    for (int step : {2, 4, 9}) {
        SCOPED_TRACE(step);
        vt::TestFolder folder(L"extract-cancel");
        WriteOldInstall(folder.Path());
        RecordingProgress progress(folder.Path(), step);
        ResetError();

        EXPECT_FALSE(ExtractPayload(folder.Utf8().c_str(), false, &progress));
        EXPECT_EQ(kExtractCancelled, ExtractError.kind);
        EXPECT_EQ(folder.Utf8(), ExtractError.detail);
        EXPECT_EQ(AllSeven("old"), InstallState(folder.Path()));
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder.Path()));
    }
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
        {"below a file", vt::Narrow(file + L"\\deeper")},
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

// Every missing level is made, not only the last.  A failure or a cancel
// after they were made takes them away again, as far as this run made them;
// a level that stood before stays.
TEST(ExtractPayload, EveryMissingLevelIsMadeAndAFailureTakesThemAway)
{
    vt::TestFolder base(L"extract-levels");
    const std::wstring folder = base / L"Apps\\Vendor\\Velto";
    RecordingProgress progress(folder);
    ResetError();
    ASSERT_TRUE(ExtractPayload(vt::Narrow(folder).c_str(), false, &progress));
    EXPECT_EQ(9u, progress.seen.size());
    EXPECT_EQ(AllSeven("new"), InstallState(folder));

    ASSERT_TRUE(CreateDirectoryW((base / L"Stood").c_str(), nullptr));
    struct Case {
        const char* what;
        std::wstring folder;
        int cancelAt; // 0: no cancel
        uint32_t kind;
    } cases[] = {
        {"cancelled after the levels were made", base / L"Stood\\Gone\\Velto", 2, kExtractCancelled},
        // Linux takes at most 255 bytes in one name: "Gone" is made, the level below it cannot be.
        {"a deeper level that cannot be made", base / L"Stood\\Gone\\" + std::wstring(300, L'n') + L"\\Velto", 0,
         kExtractFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingProgress steps(c.folder, c.cancelAt);
        ResetError();
        EXPECT_FALSE(ExtractPayload(vt::Narrow(c.folder).c_str(), false, &steps));
        EXPECT_EQ(c.kind, ExtractError.kind);
        EXPECT_EQ(vt::Narrow(c.folder), ExtractError.detail) << "the install folder is named";
        EXPECT_FALSE(vt::Exists(base / L"Stood\\Gone")) << "a level made by the failed run stayed";
        EXPECT_TRUE(vt::Exists(base / L"Stood"));
    }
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

// --- Damaged streams ---------------------------------------------------------------------

// The table's checksum of each compressed stream finds the damage before the
// folder is touched: a damaged last stream writes nothing, and the folder
// is not even made.
TEST(ExtractPayload, ADamagedLastStreamIsKindThreeAndWritesNothing)
{
    const PayloadEntry& row = kPayloadTable[kPayloadCount - 1];
    std::vector<unsigned char> whole = StreamOf(row);
    std::vector<unsigned char> badTrailer = whole;
    badTrailer[badTrailer.size() - 1] ^= 0x01;
    std::vector<unsigned char> badMiddle = whole;
    badMiddle[badMiddle.size() / 2] ^= 0x40;
    std::vector<unsigned char> badHeader = whole;
    badHeader[0] = 0x00;
    struct Case {
        const char* what;
        const std::vector<unsigned char>& stream;
        uint32_t length;
    } cases[] = {
        {"cut short by one byte", whole, row.compressedLength - 1},
        {"damaged Adler-32 trailer", badTrailer, row.compressedLength},
        {"one bit flipped in the middle", badMiddle, row.compressedLength},
        {"not a zlib header", badHeader, row.compressedLength},
        {"empty", whole, 0},
    };
    vt::TestFolder base(L"extract-damaged");
    std::wstring folder = base / L"old";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    WriteOldInstall(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatchedTable table(kPayloadCount - 1, c.stream, c.length, row.streamCheck);
        for (const std::wstring& target : {folder, base / L"fresh\\deeper"}) {
            ExtractError.kind = kExtractNone;
            strcpy(ExtractError.detail, "stale");
            EXPECT_FALSE(ExtractPayload(vt::Narrow(target).c_str(), true, nullptr, table.rows));
            EXPECT_EQ(kExtractStream, ExtractError.kind);
            EXPECT_STREQ("", ExtractError.detail);
        }
        EXPECT_EQ(AllSeven("old"), InstallState(folder));
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder));
        EXPECT_FALSE(vt::Exists(base / L"fresh")) << "the folder was made";
    }
}

// A stream whose checksum matches but that does not decompress (the table
// itself wrong) is found while writing: the files written so far go.
TEST(ExtractPayload, AStreamThatFailsWhileWritingLeavesTheOldInstallWhole)
{
    std::vector<unsigned char> garbage = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    uint32_t check = Adler32(1, garbage.data(), static_cast<uint32_t>(garbage.size()));
    PatchedTable table(kPayloadCount - 1, garbage, static_cast<uint32_t>(garbage.size()), check);
    vt::TestFolder folder(L"extract-bad-last");
    WriteOldInstall(folder.Path());
    ResetError();
    EXPECT_FALSE(ExtractPayload(folder.Utf8().c_str(), true, nullptr, table.rows));
    EXPECT_EQ(kExtractStream, ExtractError.kind);
    EXPECT_EQ(AllSeven("old"), InstallState(folder.Path()));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder.Path()));
}

// --- Targets that cannot be replaced ------------------------------------------------------

// The last file cannot be put in place: the six already replaced go back,
// so that the folder holds the old install whole.
TEST(ExtractPayload, ALastFileThatCannotBePutInPlaceLeavesTheOldInstallWhole)
{
    vt::TestFolder folder(L"extract-stuck");
    WriteOldInstall(folder.Path());
    std::wstring target = folder / L"velto.exe";
    std::vector<std::string> expected = AllSeven("old");
    {
        vt::FileHolder holder(target, 0); // can be neither opened nor moved
        ASSERT_TRUE(holder.Held());
        for (std::string form : {folder.Utf8(), folder.Utf8() + "\\"}) {
            SCOPED_TRACE("folder given as " + form);
            ResetError();
            EXPECT_FALSE(ExtractPayload(form.c_str(), false, nullptr));
            EXPECT_EQ(kExtractFile, ExtractError.kind);
            EXPECT_EQ(vt::Narrow(target), ExtractError.detail);
            EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder.Path()));
        }
        EXPECT_FALSE(vt::Exists(target + L".1")) << "it could not be moved";
        // The held file cannot be read while held; the rest can.
        expected.back() = "missing";
        EXPECT_EQ(expected, InstallState(folder.Path()));
    }
    EXPECT_EQ(AllSeven("old"), InstallState(folder.Path()));
}

// A folder where a product file belongs holds the user's files: it is never
// moved aside, and the update stops with its path, the old install whole.
TEST(ExtractPayload, AFolderAtAProductFilesPathIsKindTwoAndStaysWhereItIs)
{
    vt::TestFolder folder(L"extract-folder-target");
    WriteOldInstall(folder.Path());
    std::wstring target = folder / L"velto.exe";
    ASSERT_TRUE(DeleteFileW(target.c_str()));
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    ASSERT_TRUE(vt::WriteBytes(target + L"\\notes.txt", "the user's"));
    ResetError();
    EXPECT_FALSE(ExtractPayload(folder.Utf8().c_str(), true, nullptr));
    EXPECT_EQ(kExtractFile, ExtractError.kind);
    EXPECT_EQ(vt::Narrow(target), ExtractError.detail);
    std::string content;
    ASSERT_TRUE(vt::ReadBytes(target + L"\\notes.txt", &content));
    EXPECT_EQ("the user's", content);
    EXPECT_FALSE(vt::Exists(target + L".1"));
    std::vector<std::string> expected = AllSeven("old");
    expected.back() = "missing";
    EXPECT_EQ(expected, InstallState(folder.Path()));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder.Path()));
}

// A dialog run gives a file in use one retry, a silent run ten: that many
// opens again, each failed one followed by 500 ms, then the rotation and one
// last open.  The opens are counted; the time only shows that the waits are
// kept (a wait never ends early, a busy machine only adds to it).
TEST(ExtractPayload, AFileInUseIsRetriedOnceInADialogRunAndTenTimesSilent)
{
    struct Case {
        bool silent;
        int retries;
    } cases[] = {{false, 1}, {true, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silent ? "silent" : "dialog");
        vt::TestFolder folder(L"extract-retries");
        std::wstring target = folder / vt::Widen(kPayloadTable[0].name);
        vt::FileHolder holder(target, 0);
        ASSERT_TRUE(holder.Held());
        RecordingProgress progress(folder.Path());
        ResetError();
        WriteOpens opens(target);
        ASSERT_TRUE(opens.Watching());
        DWORD start = GetTickCount();
        EXPECT_FALSE(ExtractPayload(folder.Utf8().c_str(), c.silent, c.silent ? nullptr : &progress));
        double took = SecondsSince(start);
        EXPECT_EQ(kExtractFile, ExtractError.kind);
        EXPECT_EQ(vt::Narrow(target), ExtractError.detail);
        EXPECT_EQ(c.retries + 2, opens.Count()) << "the first open, the retries, and the last after the rotation";
        EXPECT_GT(took, (c.retries + 1) * 0.5 - 0.1) << "each failed open before the rotation waits 500 ms";
    }
}

// The holder lets go of the target after the third failed open: the fourth
// finds it free and the update goes on, without a rotation.
TEST(ExtractPayload, SilentModeWaitsForATargetThatIsFreedWithinFiveSeconds)
{
    vt::TestFolder folder(L"extract-freed");
    WriteOldInstall(folder.Path());
    std::wstring target = folder / L"vtcmd.exe";
    vt::FileHolder holder(target, 0);
    ASSERT_TRUE(holder.Held());
    WriteOpens opens(target, [&](int n) {
        if (n == 3)
            holder.Release();
    });
    ASSERT_TRUE(opens.Watching());
    DWORD start = GetTickCount();
    ASSERT_TRUE(ExtractPayload(folder.Utf8().c_str(), true, nullptr));
    EXPECT_GE(SecondsSince(start), 1.4) << "three failed opens, each followed by 500 ms";
    EXPECT_EQ(4, opens.Count());
    EXPECT_FALSE(vt::Exists(target + L".1")) << "no rotation";
    EXPECT_EQ(AllSeven("new"), InstallState(folder.Path()));
}

// --- What an earlier run left -------------------------------------------------------------

// The states a run ended at any moment can leave, built by hand: the next run
// (here cancelled at its first file, after it has looked) finishes a swap
// that had begun, and otherwise removes what the ended run wrote.
TEST(ExtractPayload, TheNextRunFinishesAnEndedSwapOrRemovesWhatWasWritten)
{
    // Per row: 'o' old in place, 'n' new in place with the old aside, 'w'
    // old in place and the new waiting, 'a' old aside and the new waiting
    // (the target moved, the new one not yet), 'p' old in place and the new
    // half written, 'N' new in place and nothing else, '-' old, nothing else.
    struct Case {
        const char* what;
        const char* rows;
        const char* after;
    } cases[] = {
        {"ended while writing the first file", "p------", "old"},
        {"ended while writing the last file", "wwwwwwp", "old"},
        {"ended after writing, before the swap", "wwwwwww", "new"},
        {"ended in the swap after three files", "nnnwwww", "new"},
        {"ended between moving the old aside and the new in", "nnnawww", "new"},
        {"ended before the last file", "nnnnnnw", "new"},
        {"ended while removing the old files", "NNNnnnn", "new"},
        {"ended while putting back", "nnawwww", "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vt::TestFolder folder(L"extract-resume");
        for (int i = 0; i < kPayloadCount; i++) {
            const PayloadEntry& row = kPayloadTable[i];
            std::wstring target = PathOf(folder.Path(), row);
            std::string fresh = Expand(row);
            auto writeNew = [&](const std::wstring& path) {
                ASSERT_TRUE(vt::WriteBytes(path, fresh));
                ASSERT_TRUE(vt::SetLastWriteTime(path, row.lastWrite));
            };
            auto writeOld = [&](const std::wstring& path) {
                ASSERT_TRUE(vt::WriteBytes(path, OldContent(row)));
                ASSERT_TRUE(vt::SetLastWriteTime(path, kOldTime));
            };
            switch (c.rows[i]) {
            case 'n': writeNew(target); writeOld(target + kOldSuffix); break;
            case 'N': writeNew(target); break;
            case 'w': writeOld(target); writeNew(target + kNewSuffix); break;
            case 'a': writeOld(target + kOldSuffix); writeNew(target + kNewSuffix); break;
            case 'p':
                writeOld(target);
                ASSERT_TRUE(vt::WriteBytes(target + kPartSuffix, fresh.substr(0, fresh.size() / 2)));
                break;
            default: writeOld(target); break;
            }
        }
        RecordingProgress progress(folder.Path(), 2);
        EXPECT_FALSE(ExtractPayload(folder.Utf8().c_str(), false, &progress));
        EXPECT_EQ(kExtractCancelled, ExtractError.kind);
        EXPECT_EQ(AllSeven(c.after), InstallState(folder.Path()));
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder.Path()));
    }
}

// --- Through one output buffer ----------------------------------------------------------------

constexpr uint32_t kB = kExtractBufferSize;

FILETIME TimeOfRow(int i)
{
    return {0x11000000u + 0x1000u * static_cast<DWORD>(i), 0x01D80000u};
}

// The seven rows, each a file of its own size around the buffer's, through
// the one buffer: each comes out byte-exact with its time, into a new folder
// and over an old install.  The periods make the matches reach back across
// buffer boundaries, up to the longest distance there is.
TEST(ExtractThroughOneBuffer, FilesOfEverySizeAroundTheBufferComeOutWholeWithTheirTimes)
{
    struct Size {
        uint32_t length;
        uint32_t period;
    } sizes[kPayloadCount] = {
        {0, 1},              {1, 1},          {kB - 1, 30011}, {kB, 4099},
        {kB + 1, 251},       {2 * kB, 32768}, {3 * kB + kB / 2 + 17, 30011},
    };
    std::vector<unsigned char> streams[kPayloadCount];
    PayloadEntry rows[kPayloadCount];
    for (int i = 0; i < kPayloadCount; i++) {
        streams[i] = PeriodicStream(sizes[i].length, sizes[i].period);
        rows[i] = RowFor(kPayloadTable[i], streams[i], sizes[i].length, TimeOfRow(i));
    }
    vt::TestFolder base(L"extract-sizes");
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "over an old install" : "into a new folder");
        std::wstring folder = base / (update ? L"old" : L"new");
        ASSERT_NO_FATAL_FAILURE(PrepareFolder(folder, update));
        ResetError();
        ASSERT_TRUE(ExtractPayload(vt::Narrow(folder).c_str(), true, nullptr, rows));
        for (int i = 0; i < kPayloadCount; i++) {
            std::wstring path = PathOf(folder, rows[i]);
            EXPECT_TRUE(HoldsPeriodic(path, sizes[i].length, sizes[i].period)) << sizes[i].length << " bytes";
            EXPECT_EQ(vt::AsUint64(TimeOfRow(i)), vt::AsUint64(vt::LastWriteTime(path))) << rows[i].name;
        }
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder));
        EXPECT_EQ(kExtractNone, ExtractError.kind);
    }
}

// The old limit of 200 MiB per file is gone: a file larger than that comes
// out whole (a stream of about 2.5 MB; the file is compared as it is read).
TEST(ExtractThroughOneBuffer, AFileLargerThanTwoHundredMiBComesOutWhole)
{
    const uint32_t length = (203u << 20) + 12345;
    const uint32_t period = 4093;
    std::vector<unsigned char> stream = PeriodicStream(length, period);
    PayloadEntry rows[kPayloadCount];
    std::copy(std::begin(kPayloadTable), std::end(kPayloadTable), rows);
    rows[1] = RowFor(kPayloadTable[1], stream, length, TimeOfRow(1));
    vt::TestFolder folder(L"extract-large");
    ResetError();
    ASSERT_TRUE(ExtractPayload(folder.Utf8().c_str(), true, nullptr, rows));
    std::wstring path = PathOf(folder.Path(), rows[1]);
    EXPECT_TRUE(HoldsPeriodic(path, length, period));
    EXPECT_EQ(vt::AsUint64(TimeOfRow(1)), vt::AsUint64(vt::LastWriteTime(path)));
    std::vector<std::string> state = InstallState(folder.Path());
    state[1] = "new";
    EXPECT_EQ(AllSeven("new"), state) << "the other six";
}

// A stream whose checksum in the table matches but that fails after the
// first buffers of its file were written: kind 3, what was written goes, the
// old install stands whole.
TEST(ExtractThroughOneBuffer, AStreamThatFailsAfterItsFirstBufferIsKindThreeAndLeavesNothing)
{
    const uint32_t length = 3 * kB + 100;
    const uint32_t period = 1000;
    std::vector<unsigned char> badCode = PeriodicStream(length, period, 2 * kB + kB / 2);
    std::vector<unsigned char> badTrailer = PeriodicStream(length, period);
    badTrailer.back() ^= 0x01;
    std::vector<unsigned char> whole = PeriodicStream(length, period);
    struct Case {
        const char* what;
        const std::vector<unsigned char>& stream;
        uint32_t length;
    } cases[] = {
        {"a code that does not exist after two and a half buffers", badCode, static_cast<uint32_t>(badCode.size())},
        {"a wrong Adler-32 at the end", badTrailer, static_cast<uint32_t>(badTrailer.size())},
        {"cut short at three quarters", whole, static_cast<uint32_t>(whole.size() * 3 / 4)},
    };
    const int damaged = 3;
    vt::TestFolder folder(L"extract-fails-late");
    WriteOldInstall(folder.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadEntry rows[kPayloadCount];
        std::copy(std::begin(kPayloadTable), std::end(kPayloadTable), rows);
        rows[damaged] = RowFor(kPayloadTable[damaged], c.stream, length, TimeOfRow(damaged));
        rows[damaged].compressedLength = c.length;
        rows[damaged].streamCheck = Adler32(1, c.stream.data(), c.length);
        WriteCalls writes;
        ASSERT_TRUE(writes.Watching());
        ExtractError.kind = kExtractNone;
        strcpy(ExtractError.detail, "stale");
        EXPECT_FALSE(ExtractPayload(folder.Utf8().c_str(), true, nullptr, rows));
        EXPECT_EQ(kExtractStream, ExtractError.kind);
        EXPECT_STREQ("", ExtractError.detail);
        EXPECT_LE(2, writes.Whole(kB)) << "the fault was found before two whole buffers were written";
        EXPECT_EQ(AllSeven("old"), InstallState(folder.Path()));
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder.Path()));
    }
}

// Watches this program's VirtualAlloc and VirtualFree (as the code under
// test calls them) for blocks of the buffer's size, and refuses them when
// told to: what no memory left for the buffer would do.
class BufferWatch : public vt::ImportWatch<BufferWatch> {
public:
    explicit BufferWatch(bool refuse) : refuse_(refuse)
    {
        Watch("VirtualAlloc", reinterpret_cast<void*>(&Alloc));
        Watch("VirtualFree", reinterpret_cast<void*>(&Free));
    }

    std::vector<void*> allocated; // null for a refused one
    std::vector<void*> released;

private:
    static LPVOID WINAPI Alloc(LPVOID at, SIZE_T size, DWORD type, DWORD protect)
    {
        BufferWatch* self = Current();
        auto real = self->Real<decltype(&VirtualAlloc)>(0);
        if (size != kB)
            return real(at, size, type, protect);
        void* block = nullptr;
        if (self->refuse_)
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        else
            block = real(at, size, type, protect);
        self->allocated.push_back(block);
        return block;
    }
    static BOOL WINAPI Free(LPVOID block, SIZE_T size, DWORD type)
    {
        BufferWatch* self = Current();
        BOOL ok = self->Real<decltype(&VirtualFree)>(1)(block, size, type);
        if (ok && type == MEM_RELEASE)
            self->released.push_back(block);
        return ok;
    }
    bool refuse_;
};

// One buffer serves the whole extraction, taken before the folder is made
// and given back on every way out.  None to be had is kind 3 with an empty
// detail, and nothing is made.
TEST(ExtractThroughOneBuffer, OneBufferServesTheExtractionAndGoesOnEveryWayOut)
{
    std::vector<unsigned char> garbage = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    PatchedTable badStream(kPayloadCount - 1, garbage, static_cast<uint32_t>(garbage.size()),
                           Adler32(1, garbage.data(), static_cast<uint32_t>(garbage.size())));
    struct Case {
        const char* what;
        const PayloadEntry* table;
        int cancelAt; // 0: no cancel
        bool refuse;
        uint32_t kind; // kExtractNone: installs
    } cases[] = {
        {"installs", kPayloadTable, 0, false, kExtractNone},
        {"cancelled before the fourth file", kPayloadTable, 5, false, kExtractCancelled},
        {"the last stream fails", badStream.rows, 0, false, kExtractStream},
        {"no buffer to be had", kPayloadTable, 0, true, kExtractStream},
    };
    vt::TestFolder base(L"extract-buffer");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring folder = base / L"Velto";
        RecordingProgress progress(folder, c.cancelAt);
        ResetError();
        bool installed;
        std::vector<void*> allocated, released;
        {
            BufferWatch watch(c.refuse);
            ASSERT_TRUE(watch.Watching());
            installed = ExtractPayload(vt::Narrow(folder).c_str(), true, &progress, c.table);
            allocated = watch.allocated;
            released = watch.released;
        }
        EXPECT_EQ(c.kind == kExtractNone, installed);
        EXPECT_EQ(c.kind, ExtractError.kind);
        ASSERT_EQ(1u, allocated.size()) << "one buffer for the seven files";
        if (c.refuse) {
            EXPECT_STREQ("", ExtractError.detail);
            EXPECT_EQ(1u, progress.seen.size()) << "no step after the first";
            EXPECT_FALSE(vt::Exists(folder)) << "the folder was made";
            EXPECT_EQ(std::vector<void*>{}, released);
            continue;
        }
        EXPECT_EQ(std::vector<void*>{allocated[0]}, released) << "given back once";
        MEMORY_BASIC_INFORMATION info;
        ASSERT_NE(0u, VirtualQuery(allocated[0], &info, sizeof info));
        EXPECT_EQ(static_cast<DWORD>(MEM_FREE), info.State);
        vt::RemoveTree(folder);
    }
}

} // namespace
