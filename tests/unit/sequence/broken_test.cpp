// A damaged installer: this program carries its own payload table, whose
// streams do not decompress, in place of the build's (the linker then takes
// no table from the payload library).  The install sequence turns the
// failure into its message.
#include <algorithm>
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "payload.h"
#include "seqfixture.h"

namespace {
// Not a zlib stream: the first file already fails to decompress.
const unsigned char kDamaged[] = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
} // namespace

const PayloadEntry kPayloadTable[kPayloadCount] = {
    {"velto.chm", kDamaged, sizeof kDamaged, {0, 0}},    {"vtremove.exe", kDamaged, sizeof kDamaged, {0, 0}},
    {"velto.png", kDamaged, sizeof kDamaged, {0, 0}},    {"vtexc.png", kDamaged, sizeof kDamaged, {0, 0}},
    {"vttoast.dll", kDamaged, sizeof kDamaged, {0, 0}},  {"vtcmd.exe", kDamaged, sizeof kDamaged, {0, 0}},
    {"velto.exe", kDamaged, sizeof kDamaged, {0, 0}},
};
// Defined beside the table: the library's would bring its own table with it.
const uint32_t kPayloadSizeKb = 1u;

namespace {

using seq::SequenceDialog;
using seq::SequenceTest;

struct Broken {
    const char* name;
    bool silent, internal;
    const char* message; // null: no box
    std::vector<std::string> actions;
    bool quiet = false; // /SUPPRESSMSGBOXES: the message goes to the log alone
};

void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

const Broken kBroken[] = {
    {"Interactive", false, false, "This installer is broken", {}},
    // The failure has no detail to show: a silent run names it by its string
    // rather than showing an empty box.
    {"SilentNamesItByItsString", true, false, "This installer is broken", {}},
    {"InternalStartsTheProductWithUpdateErr", true, true, nullptr, {"launch <dir> 5"}},
    {"SilentQuietLogsItAndEndsWithOne", true, false, "This installer is broken", {}, true},
};

class DamagedPayload : public SequenceTest, public ::testing::WithParamInterface<Broken> {};

TEST_P(DamagedPayload, IsReportedAsABrokenInstaller)
{
    const Broken& c = GetParam();
    seq::QuietDialog dlg;
    dlg.silent = c.silent;
    dlg.internal = c.internal;
    const std::wstring log = root / L"broken.log";
    if (c.quiet) {
        SuppressMessageBoxes();
        ASSERT_TRUE(OpenLog(log.c_str()));
    } else if (c.message) {
        dlg.answers = {IDOK};
    }
    Open(dlg, installUtf8);

    EXPECT_EQ(0, dlg.RunInstall());

    EXPECT_EQ(kExtractStream, ExtractError.kind);
    if (c.quiet) {
        OpenLog(nullptr);
        EXPECT_TRUE(dlg.boxes.empty());
        EXPECT_EQ(1, dlg.quietBoxes);
        const std::vector<std::string> lines = seq::LogTexts(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::string("message: ") + c.message, lines.back()) << "the box's text, last";
        EXPECT_EQ(0, std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("file ", 0) == 0; }))
            << "no file written";
        EXPECT_STREQ("extraction failed: This installer is broken", ExitReason());
    } else if (c.message) {
        ASSERT_EQ(1u, dlg.boxes.size());
        EXPECT_EQ(c.message, dlg.boxes[0].text);
        EXPECT_EQ("Install", dlg.boxes[0].caption);
    } else {
        EXPECT_TRUE(dlg.boxes.empty());
    }
    std::vector<std::string> expected;
    for (const std::string& a : c.actions)
        expected.push_back(a == "launch <dir> 5" ? "launch " + installUtf8 + " 5" : a);
    EXPECT_EQ(expected, dlg.system.actions);
    EXPECT_EQ(c.silent ? kExitExtractFailed : 0, dlg.exitCode);
    EXPECT_EQ(kModeFailed, dlg.mode);
    EXPECT_FALSE(vt::Exists(install + L"\\velto.chm"));
    EXPECT_EQ("(none)", seq::PathValue());
    dlg.DestroyHandle();
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPayload, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
