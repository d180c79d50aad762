// setup.exe in runs that nobody watches, as a deployment tool starts them:
// /SILENT (or /PASSIVE) with /SUPPRESSMSGBOXES ends by itself in every
// failure row, with its exit code and the reason as the log's last line, and
// never shows a box; a refused command line ends a silent run with 87, shown
// or not; and /PASSIVE shows its dialog moving, with nothing to press.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "exitcodes.h"
#include "installed.h"
#include "instcore.h"
#include "payload.h"
#include "resource_ids.h"
#include "setuprun.h"

namespace {

// The usage message, and the same as its log line has it (each CR or LF a blank).
const std::wstring kUsage = L"Velto_installer usage\r\n"
                            L"  /SILENT ... silent install mode\r\n"
                            L"  /INSTDIR=\"path\" ... default path\r\n"
                            L"  /HELP ... show help(this message)";

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// A message box of process pid: a window of the dialog class captioned as
// the installer's boxes are.  Null when there is none.
HWND BoxOf(DWORD pid)
{
    for (HWND window : vt::TopLevelWindows()) {
        wchar_t cls[32] = L"", caption[32] = L"";
        GetClassNameW(window, cls, 32);
        GetWindowTextW(window, caption, 32);
        if (vt::ProcessOfWindow(window) == pid && !wcscmp(cls, L"#32770")
            && (!wcscmp(caption, L"msg") || !wcscmp(caption, L"Install")))
            return window;
    }
    return nullptr;
}

// Watches the run until it ends by itself or shows a box; true when a box
// came (the run is then left waiting for an answer).
bool ShowsABox(vt::Process& setup)
{
    bool seen = false;
    vt::WaitUntil([&] {
        seen = BoxOf(setup.Id()) != nullptr;
        return seen || setup.Wait(0) != STILL_ACTIVE;
    }, vt::kGiveUpMs);
    return seen;
}

std::wstring PayloadFile(const std::wstring& folder, int index)
{
    return folder + L"\\" + vt::Widen(kPayloadTable[index].name);
}

class Unattended : public vt::SetupRun {
protected:
    // The texts of the log's lines, without their time and process id.
    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> texts;
        for (const std::string& line : vt::ReadLines(log_)) {
            size_t at = line.find("] ");
            texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return texts;
    }
    std::string LastLogText() const
    {
        std::vector<std::string> texts = LogTexts();
        return texts.empty() ? "(no log)" : texts.back();
    }
    // What the log says the boxes said, in order.
    std::vector<std::string> LoggedMessages() const
    {
        std::vector<std::string> messages;
        for (const std::string& text : LogTexts())
            if (text.compare(0, 9, "message: ") == 0)
                messages.push_back(text.substr(9));
        return messages;
    }
    std::wstring LogOption() const { return L"/LOG=\"" + log_ + L"\" "; }

    std::wstring log_ = folder_ / L"setup.log";
    std::wstring target_ = folder_ / L"Velto";
};

// --- Every failure row, with the boxes suppressed -------------------------------------------

enum class Row {
    RefusedUnclosedQuote,
    RefusedTooLong,
    Help,
    FolderIsAFile,
    FileHeld,
    FolderAtAFilesPath,
    DamagedPayload,
    DiskFull,
    ProductWillNotClose,
    PassiveFolderIsAFile,
};

struct QuietCase {
    const char* name;
    Row row;
    DWORD exitCode;
    // The reason of the log's last line and the message its box would have
    // shown ("<dir>" the install folder, "<usage>" the usage message); null
    // message: no box.
    const char* reason;
    const char* message;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

const QuietCase kQuietCases[] = {
    {"RefusedUnclosedQuote", Row::RefusedUnclosedQuote, kExitRefused, "command line refused", "<usage>"},
    {"RefusedTooLong", Row::RefusedTooLong, kExitRefused, "command line refused", "<usage>"},
    {"HelpIsNoRefusal", Row::Help, kExitInstalled, "usage shown", "<usage>"},
    {"FolderIsAFile", Row::FolderIsAFile, kExitExtractFailed, "extraction failed: <dir>", "<dir>"},
    {"FileHeld", Row::FileHeld, kExitExtractFailed, "extraction failed: <dir>\\velto.chm", "<dir>\\velto.chm"},
    {"FolderAtAFilesPath", Row::FolderAtAFilesPath, kExitExtractFailed, "extraction failed: <dir>\\velto.chm",
     "<dir>\\velto.chm"},
    {"DamagedPayload", Row::DamagedPayload, kExitExtractFailed, "extraction failed: This installer is broken",
     "This installer is broken"},
    {"DiskFull", Row::DiskFull, kExitExtractFailed, "extraction failed: <dir>", "<dir>"},
    {"ProductThatWillNotCloseIsNoFailure", Row::ProductWillNotClose, kExitInstalled, "installed", nullptr},
    {"PassiveFolderIsAFile", Row::PassiveFolderIsAFile, kExitExtractFailed, "extraction failed: <dir>", "<dir>"},
};

class QuietRun : public Unattended, public ::testing::WithParamInterface<QuietCase> {};

std::string Expand(const char* text, const std::wstring& folder)
{
    std::string out = text;
    if (out == "<usage>")
        return OneLine(vt::Narrow(kUsage));
    for (size_t at; (at = out.find("<dir>")) != std::string::npos;)
        out.replace(at, 5, vt::Narrow(folder));
    return out;
}

TEST_P(QuietRun, EndsByItselfWithItsCodeAndReasonAndShowsNoBox)
{
    const QuietCase& c = GetParam();
    std::wstring program = VELTO_SETUP_EXE_W;
    std::wstring mode = L"/SILENT /SUPPRESSMSGBOXES ";
    std::wstring folderOption = L"/INSTDIR=\"" + target_ + L"\"";
    std::unique_ptr<vt::FileHolder> holder;
    vt::Process product;
    switch (c.row) {
    case Row::RefusedUnclosedQuote:
        folderOption = L"/INSTDIR=\"" + target_; // last on the line: the quotation is never closed
        break;
    case Row::RefusedTooLong:
        folderOption = L"/INSTDIR=C:\\" + std::wstring(776, L'a');
        break;
    case Row::Help:
        folderOption += L" /HELP";
        break;
    case Row::PassiveFolderIsAFile:
        mode = L"/PASSIVE /SUPPRESSMSGBOXES ";
        [[fallthrough]];
    case Row::FolderIsAFile:
        ASSERT_TRUE(vt::WriteBytes(target_, "a file where the folder should be"));
        break;
    case Row::FileHeld:
        ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
        holder = std::make_unique<vt::FileHolder>(target_ + L"\\velto.chm", 0);
        ASSERT_TRUE(holder->Held());
        break;
    case Row::FolderAtAFilesPath:
        ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((target_ + L"\\velto.chm").c_str(), nullptr));
        break;
    case Row::DamagedPayload: {
        // A copy whose last stream has one byte damaged.
        std::string image;
        ASSERT_TRUE(vt::ReadBytes(VELTO_SETUP_EXE_W, &image));
        const PayloadEntry& last = kPayloadTable[kPayloadCount - 1];
        size_t at = image.find(std::string(reinterpret_cast<const char*>(last.stream), last.compressedLength));
        ASSERT_NE(std::string::npos, at);
        image[at + last.compressedLength / 2] ^= 0x10;
        program = folder_ / L"damaged-setup.exe";
        ASSERT_TRUE(vt::WriteBytes(program, image));
        break;
    }
    case Row::DiskFull: {
        // scripts/test mounts a 1 MiB volume as T:; less room is left on
        // it than the seven files need.
        ULARGE_INTEGER room;
        if (!GetDiskFreeSpaceExW(L"T:\\", &room, nullptr, nullptr))
            GTEST_SKIP() << "no small volume as T: (it needs the rights to mount one)";
        target_ = L"T:\\velto-unattended";
        folderOption = L"/INSTDIR=" + target_;
        uint64_t needed = 0;
        for (const PayloadEntry& row : kPayloadTable)
            needed += row.size;
        ASSERT_GT(room.QuadPart, needed / 2);
        ASSERT_TRUE(vt::WriteBytes(L"T:\\filler", std::string(static_cast<size_t>(room.QuadPart - needed / 2), 'x')));
        break;
    }
    case Row::ProductWillNotClose: {
        // A running product that ignores the close: a silent run goes on.
        ASSERT_TRUE(product.Start(L"\"" VELTO_SAMPLE_PAYLOAD_W L"\\velto.exe\" /IGNORE_CLOSE"));
        DWORD pid = product.Id();
        ASSERT_TRUE(vt::WaitUntil([&] {
            for (DWORD p : vt::ProductProcesses())
                if (p == pid)
                    return true;
            return false;
        }, vt::kGiveUpMs));
        break;
    }
    }

    ASSERT_TRUE(setup_.Start(L"\"" + program + L"\" " + mode + LogOption() + folderOption));
    EXPECT_FALSE(ShowsABox(setup_)) << "a message box while boxes are suppressed";
    EXPECT_EQ(c.exitCode, setup_.Wait(vt::kGiveUpMs));

    std::vector<std::string> texts = LogTexts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(0u, texts[0].find("Velto Setup ")) << "the log comes first: " << texts[0];
    EXPECT_EQ("exit " + std::to_string(c.exitCode) + ": " + Expand(c.reason, target_), texts.back());
    std::vector<std::string> expected;
    if (c.message)
        expected.push_back(Expand(c.message, target_));
    EXPECT_EQ(expected, LoggedMessages());
    if (c.exitCode) {
        std::wstring saved;
        EXPECT_FALSE(vt::ReadProductPath(&saved)) << "a failed run registered its folder";
        EXPECT_TRUE(Starts().empty()) << "a failed run started the product";
    } else if (c.row == Row::ProductWillNotClose) {
        vt::ExpectInstalled(target_);
        ASSERT_TRUE(WaitForStarts(2)); // the test's own start, and the installed one
        std::vector<std::string> starts = Starts();
        EXPECT_NE(starts.end(), std::find(starts.begin(), starts.end(), StartLine(target_, "")));
    }
    if (c.row == Row::DiskFull) {
        DeleteFileW(L"T:\\filler");
        vt::RemoveTree(target_);
    }
    vt::EndProductProcesses(); // before their folders go
}

INSTANTIATE_TEST_SUITE_P(Rows, QuietRun, ::testing::ValuesIn(kQuietCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A refused command line, with its box shown ------------------------------------------------

// The usage message shows as before; once it is closed, a run that nobody
// watches says with 87 that it did nothing.  An interactive run still ends
// with 0.
TEST_F(Unattended, ARefusedLineEndsASilentRunWith87AfterItsBox)
{
    const struct {
        const wchar_t* mode;
        DWORD exitCode;
    } cases[] = {{L"/SILENT ", kExitRefused}, {L"/INTERNAL ", kExitRefused}, {L"/PASSIVE ", kExitRefused},
                 {L"", kExitInstalled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(vt::Narrow(c.mode));
        DeleteFileW(log_.c_str());
        vt::Process setup;
        ASSERT_TRUE(setup.Start(vt::SetupCommand(c.mode + LogOption() + L"/INSTDIR=\"" + target_)));
        HWND box = vt::WaitForCaption(setup.Id(), L"msg", vt::kGiveUpMs);
        ASSERT_NE(nullptr, box) << "no usage message";
        EXPECT_EQ(kUsage, vt::MessageBoxText(box));
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        EXPECT_EQ(c.exitCode, setup.Wait(vt::kGiveUpMs));
        EXPECT_EQ(std::vector<std::string>{OneLine(vt::Narrow(kUsage))}, LoggedMessages()) << "a shown box is logged too";
        EXPECT_EQ("exit " + std::to_string(c.exitCode) + ": command line refused", LastLogText());
        EXPECT_FALSE(vt::Exists(target_));
    }
}

// --- /PASSIVE ------------------------------------------------------------------------------

// The position of the run's progress bar as the run answers it, asked while
// the run is held still in a state that `when` sees: the answer comes at the
// run's next look at its messages, a progress step at or after that state.
// -2 when the state did not come.
int PositionAnsweredAfter(DWORD pid, HWND dialog, const std::function<bool()>& when,
                          const std::function<void()>& meanwhile = [] {})
{
    int position = -2;
    std::thread asker;
    if (!vt::ActWhileFrozen(pid, when, [&] {
            meanwhile();
            asker = std::thread([&] { position = vt::ProgressPosition(dialog, IDC_PROGRESS); });
        }))
        return -2;
    asker.join();
    return position;
}

// A passive run shows its dialog centred, in mode 1, with no button to
// press; the progress bar moves; it asks nothing and ends by itself with 0,
// having installed as a silent run does (links, the folder saved, the
// product started plain).
TEST_F(Unattended, APassiveRunShowsItsProgressMovingAndEndsByItself)
{
    ASSERT_TRUE(Start(L"/PASSIVE " + LogOption() + L"/INSTDIR=\"" + target_ + L"\""));
    HWND dialog = Dialog();
    ASSERT_NE(nullptr, dialog);
    RECT r;
    ASSERT_TRUE(GetWindowRect(dialog, &r));
    EXPECT_EQ((GetSystemMetrics(SM_CXFULLSCREEN) - (r.right - r.left)) / 2, r.left);
    EXPECT_EQ((GetSystemMetrics(SM_CYFULLSCREEN) - (r.bottom - r.top)) / 2, r.top);
    EXPECT_FALSE(vt::ItemVisible(dialog, IDOK)) << "a button to press";
    EXPECT_FALSE(vt::ItemVisible(dialog, IDC_STARTUP));
    EXPECT_FALSE(vt::ItemVisible(dialog, IDC_DESKTOP));
    EXPECT_FALSE(vt::ItemEnabled(dialog, IDC_INSTALL_FOLDER));

    // Two answers, the second asked once the run has passed the step of the
    // first: each state leaves steps to come.
    const int first = PositionAnsweredAfter(Pid(), dialog, [&] {
        return vt::Exists(PayloadFile(target_, 0) + kNewSuffix)
               && !vt::Exists(PayloadFile(target_, kPayloadCount - 4) + kNewSuffix);
    }, [&] {
        EXPECT_TRUE(vt::ItemVisible(dialog, IDC_STATUS));
        EXPECT_FALSE(vt::ItemVisible(dialog, IDOK));
    });
    ASSERT_GE(first, 1) << "no answer";
    ASSERT_LE(first, kPayloadCount - 1);
    const int second = PositionAnsweredAfter(Pid(), dialog, [&] {
        return vt::Exists(PayloadFile(target_, first - 1) + kNewSuffix)
               && !vt::Exists(PayloadFile(target_, kPayloadCount - 1) + kNewSuffix);
    });
    EXPECT_GT(second, first) << "the progress bar did not move";

    EXPECT_EQ(vt::ExitOf(kExitInstalled), setup_.Wait(vt::kGiveUpMs));
    vt::ExpectInstalled(target_);
    EXPECT_TRUE(vt::Exists(vt::StartupLink()));
    EXPECT_TRUE(vt::Exists(vt::DesktopLink()));
    std::wstring saved;
    EXPECT_TRUE(vt::ReadProductPath(&saved));
    EXPECT_EQ(target_, saved);
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartLine(target_, ""), Starts()[0]) << "started as a silent run starts it";
    EXPECT_EQ("exit 0: installed", LastLogText());
    EXPECT_TRUE(LoggedMessages().empty());
    vt::EndProductProcesses(); // before its folder goes
}

// Closing a passive run's window (Esc does the same) cancels it as a failed
// silent extraction: exit code 1, the files written so far gone, no box.
TEST_F(Unattended, ClosingAPassiveRunCancelsItWithOne)
{
    ASSERT_TRUE(Start(L"/PASSIVE " + LogOption() + L"/INSTDIR=\"" + target_ + L"\""));
    HWND dialog = Dialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(vt::ActWhileFrozen(Pid(), [&] {
        return vt::Exists(PayloadFile(target_, 0) + kNewSuffix)
               && !vt::Exists(PayloadFile(target_, kPayloadCount - 3) + kNewSuffix);
    }, [&] { PostMessageW(dialog, WM_CLOSE, 0, 0); }));
    EXPECT_FALSE(ShowsABox(setup_));
    EXPECT_EQ(vt::ExitOf(kExitExtractFailed), setup_.Wait(vt::kGiveUpMs));
    EXPECT_FALSE(vt::Exists(PayloadFile(target_, 0)));
    EXPECT_FALSE(vt::Exists(PayloadFile(target_, 0) + kNewSuffix));
    std::wstring saved;
    EXPECT_FALSE(vt::ReadProductPath(&saved));
    EXPECT_TRUE(Starts().empty());
    EXPECT_EQ("exit 1: cancelled", LastLogText());
}

} // namespace
