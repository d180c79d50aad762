// Targets in use that extraction moves aside: a held file and a running
// program.  Each moved name is scheduled for deletion at restart, and the
// system keeps that list as one registry value that every such move reads and
// writes again; these tests run one at a time so that none loses another's
// entries.
#include "extract_helpers.h"

namespace {
using namespace extract_test;

std::string PendingDeletions()
{
    HKEY key;
    std::string all;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return all;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        std::wstring data(size / 2 + 1, L'\0');
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size);
        for (wchar_t& c : data)
            if (c == 0)
                c = L'|';
        all = vt::Narrow(data);
    }
    RegCloseKey(key);
    return all;
}

// "generation N" (built by appending: GCC 12 warns falsely on "literal" + string).
std::string Generation(int n)
{
    std::string text = "generation ";
    text += std::to_string(n);
    return text;
}

// Fills folder\velto.exe and its ten generations, holds the target so that
// it can be moved but not opened, extracts over it and checks that every
// generation moved up by one and was scheduled for deletion at restart, and
// that the target itself never was.
void RotateGenerations(const std::wstring& folderPath)
{
    const PayloadEntry& row = Row("velto.exe");
    const std::string fresh = Expand(row);
    std::wstring target = folderPath + L"\\velto.exe";
    ASSERT_TRUE(vt::WriteBytes(target, Generation(0)));
    for (int i = 1; i <= 10; i++)
        ASSERT_TRUE(vt::WriteBytes(target + L"." + std::to_wstring(i), Generation(i)));

    vt::FileHolder holder(target, FILE_SHARE_DELETE); // cannot be opened for writing, can be moved
    ASSERT_TRUE(holder.Held());
    DWORD start = GetTickCount();
    ResetError();
    ASSERT_TRUE(ExtractPayload(vt::Narrow(folderPath).c_str(), false, nullptr));
    EXPECT_GE(SecondsSince(start), 0.9) << "two attempts, each followed by 500 ms";

    std::string content;
    ASSERT_TRUE(vt::ReadBytes(target, &content));
    EXPECT_EQ(fresh, content);
    EXPECT_EQ(vt::AsUint64(row.lastWrite), vt::AsUint64(vt::LastWriteTime(target)));
    holder.Release(); // it holds the moved file, velto.exe.1, against reading
    for (int i = 1; i <= 10; i++) {
        ASSERT_TRUE(vt::ReadBytes(target + L"." + std::to_wstring(i), &content)) << i;
        EXPECT_EQ(Generation(i - 1), content) << "suffix ." << i << " holds the one before";
    }
    EXPECT_FALSE(vt::Exists(target + L".11"));
    std::string pending = PendingDeletions();
    for (int i = 1; i <= 10; i++)
        EXPECT_NE(std::string::npos, pending.find(vt::Narrow(target) + "." + std::to_string(i) + "|"))
            << "suffix ." << i << " scheduled for deletion at restart";
    EXPECT_EQ(std::string::npos, pending.find(vt::Narrow(target) + "|"))
        << "the install target itself is scheduled for deletion";
}

TEST(ExtractPayload, MovableButLockedTargetIsRotatedAndTheNewFileWritten)
{
    vt::TestFolder folder(L"extract-rotate");
    RotateGenerations(folder.Path());
}

// Targets of 257 and 259 UTF-16 units: their rotation names pass the
// platform's 260-unit path limit (".10" of the first, every suffix of the
// second), which this system's file calls accept.
TEST(ExtractPayload, RotationNamesPastTheUsualPathLimitStayWhole)
{
    for (size_t units : {257u, 259u}) {
        SCOPED_TRACE(units);
        vt::TestFolder base(L"extract-rotate-long");
        std::wstring folder = LongFolder(base.Path(), units - 10); // "\\velto.exe"
        ASSERT_TRUE(CreateFoldersBelow(base.Path(), folder));
        ASSERT_EQ(units, (folder + L"\\velto.exe").size());
        RotateGenerations(folder);
    }
}

TEST(ExtractPayload, RunningProgramIsMovedToSuffixOne)
{
    vt::TestFolder folder(L"extract-running");
    ASSERT_TRUE(ExtractPayload(folder.Utf8().c_str(), true, nullptr));
    std::wstring target = folder / L"velto.exe";
    std::string before;
    ASSERT_TRUE(vt::ReadBytes(target, &before));
    SetEnvironmentVariableW(L"VELTO_SAMPLE_LOG", (folder / L"starts.log").c_str());
    vt::Process product;
    ASSERT_TRUE(product.Start(L"\"" + target + L"\" /IGNORE_CLOSE"));
    // Once it runs (it writes its start to the log first).
    ASSERT_TRUE(vt::WaitUntil([&] { return vt::Exists(folder / L"starts.log"); }, vt::kGiveUpMs));

    ASSERT_TRUE(ExtractPayload(folder.Utf8().c_str(), false, nullptr));
    std::string moved;
    ASSERT_TRUE(vt::ReadBytes(target + L".1", &moved));
    EXPECT_EQ(before, moved);
    EXPECT_TRUE(vt::Exists(target));
    EXPECT_EQ(STILL_ACTIVE, product.Wait(0)) << "the running copy keeps running from its new name";
}

// The name a locked target moves to is scheduled for deletion before the
// move, so that a run ended between the two leaves nothing unscheduled: a
// target that then cannot be moved leaves its ".1" scheduled all the same.
// A folder among the generations is the user's: nothing moves into or out
// of it, and it is not scheduled.
TEST(ExtractPayload, TheRotationSchedulesEachNameBeforeItMovesAFileThereAndLeavesFolders)
{
    vt::TestFolder folder(L"extract-rotate-order");
    std::wstring target = folder / L"vtcmd.exe";
    ASSERT_TRUE(vt::WriteBytes(target, "held"));
    ASSERT_TRUE(CreateDirectoryW((target + L".3").c_str(), nullptr));
    ASSERT_TRUE(vt::WriteBytes(target + L".3\\kept.txt", "the user's"));
    ASSERT_TRUE(vt::WriteBytes(target + L".2", "generation 2"));
    {
        vt::FileHolder holder(target, 0); // can be neither opened nor moved
        ASSERT_TRUE(holder.Held());
        ResetError();
        EXPECT_FALSE(ExtractPayload(folder.Utf8().c_str(), false, nullptr));
        EXPECT_EQ(kExtractFile, ExtractError.kind);
    }
    std::string pending = PendingDeletions();
    EXPECT_NE(std::string::npos, pending.find(vt::Narrow(target) + ".1|"));
    EXPECT_EQ(std::string::npos, pending.find(vt::Narrow(target) + ".3|")) << "a folder is scheduled";
    std::string content;
    ASSERT_TRUE(vt::ReadBytes(target + L".3\\kept.txt", &content));
    EXPECT_EQ("the user's", content);
    ASSERT_TRUE(vt::ReadBytes(target + L".2", &content));
    EXPECT_EQ("generation 2", content) << "it would move onto the folder";
    ASSERT_TRUE(vt::ReadBytes(target, &content));
    EXPECT_EQ("held", content);
}

} // namespace
