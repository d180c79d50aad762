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
