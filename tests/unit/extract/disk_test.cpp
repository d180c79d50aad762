// Extraction onto a nearly full disk: scripts/test mounts a 1 MiB volume as
// T:, which the tests that fill it take one at a time.
#include "extract_helpers.h"

namespace {
using namespace extract_test;

// --- A disk that is nearly full -------------------------------------------------------------

// An old install on T: and a filler that leaves less room than the seven
// new files need.
class SmallVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        ULARGE_INTEGER freeBytes;
        if (!GetDiskFreeSpaceExW(L"T:\\", &freeBytes, nullptr, nullptr))
            GTEST_SKIP() << "no small volume as T: (it needs the rights to mount one)";
        vt::RemoveTree(folder);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        WriteOldInstall(folder);
    }
    void TearDown() override { vt::RemoveTree(folder); }

    // Leaves `room` bytes free on the volume.
    void LeaveFree(uint64_t room)
    {
        ULARGE_INTEGER freeBytes;
        ASSERT_TRUE(GetDiskFreeSpaceExW(L"T:\\", &freeBytes, nullptr, nullptr));
        ASSERT_GT(freeBytes.QuadPart, room);
        ASSERT_TRUE(vt::WriteBytes(folder + L"\\filler", std::string(static_cast<size_t>(freeBytes.QuadPart - room), 'x')));
    }

    const std::wstring folder = L"T:\\full-disk";
};

TEST_F(SmallVolume, TooLittleRoomForTheNewFilesBesideTheOldIsRefusedWithTheFolder)
{
    uint64_t needed = 0;
    for (const PayloadEntry& row : kPayloadTable)
        needed += row.size;
    LeaveFree(needed / 2);
    ResetError();
    EXPECT_FALSE(ExtractPayload("T:\\full-disk", true, nullptr));
    EXPECT_EQ(kExtractFile, ExtractError.kind);
    EXPECT_STREQ("T:\\full-disk", ExtractError.detail);
    EXPECT_EQ(AllSeven("old"), InstallState(folder));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder));
}

// The room the seven need is summed without wrapping: two sizes that pass
// 4 GiB together are far more than the volume holds, though their sum in
// 32 bits (4 KiB) would fit.
TEST_F(SmallVolume, SizesThatPassFourGiBTogetherAreRefusedWithTheFolder)
{
    PayloadEntry rows[kPayloadCount];
    std::copy(std::begin(kPayloadTable), std::end(kPayloadTable), rows);
    rows[0].size = 0xFFFFF000u;
    rows[1].size = 0x2000u;
    ResetError();
    EXPECT_FALSE(ExtractPayload("T:\\full-disk", true, nullptr, rows));
    EXPECT_EQ(kExtractFile, ExtractError.kind);
    EXPECT_STREQ("T:\\full-disk", ExtractError.detail);
    EXPECT_EQ(AllSeven("old"), InstallState(folder));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder));
}

// A table that understates the sizes passes the check; the write then comes
// up short, and what was written goes.
TEST_F(SmallVolume, AWriteThatComesUpShortLeavesTheOldInstallWhole)
{
    PayloadEntry rows[kPayloadCount];
    std::copy(std::begin(kPayloadTable), std::end(kPayloadTable), rows);
    uint64_t needed = 0;
    for (PayloadEntry& row : rows) {
        needed += row.size;
        row.size = 0;
    }
    LeaveFree(needed / 2);
    ResetError();
    EXPECT_FALSE(ExtractPayload("T:\\full-disk", true, nullptr, rows));
    EXPECT_EQ(kExtractFile, ExtractError.kind);
    EXPECT_EQ(0, strncmp(ExtractError.detail, "T:\\full-disk\\", 13)) << ExtractError.detail;
    EXPECT_EQ(AllSeven("old"), InstallState(folder));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder));
}

// The disk fills in the last write of a file, after its first buffer was
// written whole: kind 2 with the file, nothing of it left, the old install
// whole.  The write that meets the full disk is the file's last, so a short
// count taken for success would install a cut file.  (The table understates
// that file's size, so that the check of the room passes.)
TEST_F(SmallVolume, ADiskThatFillsAfterTheFirstBufferOfAFileLeavesNoPartOfIt)
{
    const int big = kPayloadCount - 1;
    std::vector<unsigned char> stream = PeriodicStream(kExtractBufferSize + 40000, 30011);
    PayloadEntry rows[kPayloadCount];
    std::copy(std::begin(kPayloadTable), std::end(kPayloadTable), rows);
    rows[big] = RowFor(kPayloadTable[big], stream, 0, kOldTime);
    uint64_t others = 0;
    for (int i = 0; i < big; i++)
        others += (rows[i].size + 4095u) & ~4095u;
    LeaveFree(others + kExtractBufferSize + (16u << 10));
    WriteCalls writes;
    ASSERT_TRUE(writes.Watching());
    ResetError();
    EXPECT_FALSE(ExtractPayload("T:\\full-disk", true, nullptr, rows));
    EXPECT_EQ(kExtractFile, ExtractError.kind);
    EXPECT_EQ(vt::Narrow(PathOf(folder, rows[big])), ExtractError.detail);
    ASSERT_FALSE(writes.calls.empty());
    EXPECT_EQ(1, writes.Whole(kExtractBufferSize)) << "the first buffer of the file was written";
    // Wine writes what fits and answers success with the shorter count.
    const WriteCalls::Call& last = writes.calls.back();
    EXPECT_TRUE(!last.ok || last.written < last.asked) << "the last write came up short";
    EXPECT_EQ(AllSeven("old"), InstallState(folder));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(folder));
}

} // namespace
