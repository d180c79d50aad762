// The install log: every line whole and in its writer's order while several
// processes append to one file, what an earlier run wrote kept, a path that
// cannot be opened giving no log, and texts that are long or not ASCII.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "log.h"
#include "testlib.h"

namespace {

// Lines of the file without their "\r\n"; a last line without one is kept
// as it is, so that a cut line shows.
std::vector<std::string> LogLines(const std::wstring& path)
{
    std::string bytes;
    std::vector<std::string> lines;
    vt::ReadBytes(path, &bytes);
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start < bytes.size())
        lines.push_back(bytes.substr(start) + "<no line end>");
    return lines;
}

// The text of a line after "YYYY-MM-DD hh:mm:ss.mmm [pid] ", and its pid;
// false when the line does not start so.
bool SplitLine(const std::string& line, DWORD* pid, std::string* text)
{
    static const std::regex form("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[(\\d+)\\] (.*)$");
    std::smatch m;
    if (!std::regex_match(line, m, form))
        return false;
    *pid = static_cast<DWORD>(std::stoul(m[1]));
    *text = m[2];
    return true;
}

// Closes the log whatever a test left open.
struct LogClosed {
    ~LogClosed() { OpenLog(nullptr); }
};

// Two other processes and this one append to one log at once (as the two
// copies of a hand-over do, with a reader looking on): the line an earlier
// run left stays first, and every line after it is whole, from one of the
// three writers, each writer's lines all there and in its order.
TEST(Log, SeveralWritersAppendWholeLinesInTheirOrder)
{
    LogClosed closed;
    vt::TestFolder folder(L"log-writers");
    const std::wstring path = folder / L"setup.log";
    ASSERT_TRUE(vt::WriteBytes(path, "an earlier run\r\n"));
    ASSERT_TRUE(OpenLog(path.c_str()));
    const int kLines = 400;
    const std::wstring child = L"\"" VELTO_TEST_BIN_W L"\\log_writerchild.exe\" \"" + path + L"\" ";
    vt::Process a, b;
    ASSERT_TRUE(a.Start(child + L"a " + std::to_wstring(kLines)));
    ASSERT_TRUE(b.Start(child + L"b " + std::to_wstring(kLines)));
    for (int i = 0; i < kLines; i++)
        Log("%s %d", "c", i);
    ASSERT_EQ(0u, a.Wait(vt::kGiveUpMs));
    ASSERT_EQ(0u, b.Wait(vt::kGiveUpMs));
    OpenLog(nullptr);

    const std::vector<std::string> lines = LogLines(path);
    ASSERT_EQ(1u + 3 * kLines, lines.size());
    EXPECT_EQ("an earlier run", lines[0]);
    const std::map<std::string, DWORD> writers = {{"a", a.Id()}, {"b", b.Id()}, {"c", GetCurrentProcessId()}};
    std::map<std::string, int> next;
    for (size_t i = 1; i < lines.size(); i++) {
        DWORD pid = 0;
        std::string text;
        ASSERT_TRUE(SplitLine(lines[i], &pid, &text)) << "line " << i << ": " << lines[i];
        const std::string tag = text.substr(0, 1);
        ASSERT_TRUE(writers.count(tag)) << lines[i];
        EXPECT_EQ(writers.at(tag), pid) << lines[i];
        ASSERT_EQ(tag + " " + std::to_string(next[tag]++), text) << "cut, mixed or out of order";
    }
}

// A log that cannot be opened is no log: nothing is made, and the lines
// asked for afterwards go nowhere.  An open log is left for the new one, so
// a failed open leaves none either.
TEST(Log, APathThatCannotBeOpenedGivesNoLog)
{
    LogClosed closed;
    vt::TestFolder folder(L"log-refused");
    const std::wstring earlier = folder / L"earlier.log";
    ASSERT_TRUE(CreateDirectoryW((folder / L"a folder").c_str(), nullptr));
    const struct {
        const char* label;
        std::wstring path;
    } cases[] = {
        {"a folder at the path", folder / L"a folder"},
        {"a missing folder", folder / L"missing\\setup.log"},
        {"longer than a path", folder / (std::wstring(300, L'x') + L".log")},
        {"none", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(OpenLog(earlier.c_str()));
        EXPECT_NE(nullptr, LogPath());
        EXPECT_FALSE(OpenLog(c.path.empty() ? nullptr : c.path.c_str()));
        EXPECT_EQ(nullptr, LogPath());
        Log("after %s", c.label);
        EXPECT_TRUE(LogLines(earlier).empty()) << "written to the earlier log";
    }
    EXPECT_FALSE(vt::Exists(folder / L"missing"));
}

// The log's own name may hold any character; its texts are UTF-8 as given;
// a line longer than the line buffer is cut but still ends its line, so the
// next line starts on its own.
TEST(Log, NonAsciiAndOverlongTextsKeepTheLines)
{
    LogClosed closed;
    vt::TestFolder folder(L"log-texts");
    const std::wstring path = folder / L"\u65e5\u672c\u8a9e \u00e9.log";
    ASSERT_TRUE(OpenLog(path.c_str()));
    EXPECT_EQ(path, LogPath());
    Log("folder: %s", "C:\\\xe3\x83\x99\xe3\x83\xab\xe3\x83\x88"); // C:\ベルト
    const std::string longText(20000, 'x');
    Log("long %s", longText.c_str());
    Log("after");
    OpenLog(nullptr);

    const std::vector<std::string> lines = LogLines(path);
    ASSERT_EQ(3u, lines.size());
    DWORD pid = 0;
    std::string text;
    ASSERT_TRUE(SplitLine(lines[0], &pid, &text));
    EXPECT_EQ(GetCurrentProcessId(), pid);
    EXPECT_EQ("folder: C:\\\xe3\x83\x99\xe3\x83\xab\xe3\x83\x88", text);
    ASSERT_TRUE(SplitLine(lines[1], &pid, &text)) << lines[1].substr(0, 80);
    EXPECT_EQ(0u, text.find("long xxx"));
    EXPECT_LT(text.size(), longText.size());
    EXPECT_EQ(std::string::npos, text.find_first_not_of('x', 5)) << "cut into something else";
    ASSERT_TRUE(SplitLine(lines[2], &pid, &text));
    EXPECT_EQ("after", text);
}

} // namespace
