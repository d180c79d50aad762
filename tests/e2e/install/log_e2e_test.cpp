// The install log of the real setup.exe (/LOG=): what a silent install
// writes there against what it left on disk and in the registry, where a
// relative log goes, a log that cannot be opened, and a rotation.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "installed.h"
#include "setuprun.h"
#include "shell_fixture.h"
#include "testlib.h"

namespace {

using vt::SetupCommand;
using InstallLog = vt::SetupRun;

struct LogLine {
    DWORD pid;
    std::string text;
};

// The log's lines, each checked for its time and process id; the test fails
// on a line that lacks them.
std::vector<LogLine> ReadLog(const std::wstring& path)
{
    static const std::regex form("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[(\\d+)\\] (.*)$");
    std::vector<LogLine> lines;
    for (const std::string& line : vt::ReadLines(path)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, form)) << line;
        if (!m.empty())
            lines.push_back({static_cast<DWORD>(std::stoul(m[1])), m[2]});
    }
    return lines;
}

// The texts of the lines that start with prefix.
std::vector<std::string> Starting(const std::vector<LogLine>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const LogLine& line : lines)
        if (line.text.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.text);
    return found;
}

bool Has(const std::vector<LogLine>& lines, const std::string& text)
{
    for (const LogLine& line : lines)
        if (line.text == text)
            return true;
    return false;
}

std::string Dump(const std::vector<LogLine>& lines)
{
    std::string all;
    for (const LogLine& line : lines)
        all += "\n  " + line.text;
    return all;
}

HKEY RootNamed(const std::string& name)
{
    return name == "HKLM" ? HKEY_LOCAL_MACHINE : name == "HKCU" ? HKEY_CURRENT_USER : nullptr;
}

// A value as the log writes it: a text as it is, a number in decimal;
// "(unreadable)" when it cannot be read.
std::string ValueText(HKEY root, const std::wstring& key, const std::wstring& name)
{
    BYTE data[4096] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (RegGetValueW(root, key.c_str(), name.empty() ? nullptr : name.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_DWORD, &type,
                     data, &bytes)
        != ERROR_SUCCESS)
        return "(unreadable)";
    if (type == REG_DWORD)
        return std::to_string(static_cast<int>(*reinterpret_cast<DWORD*>(data)));
    return vt::Narrow(reinterpret_cast<wchar_t*>(data));
}

// The names of the values under key ("" for the default value).
std::set<std::wstring> ValueNames(HKEY root, const std::wstring& key)
{
    std::set<std::wstring> names;
    HKEY opened;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return names;
    wchar_t name[256];
    for (DWORD i = 0, size = 256; RegEnumValueW(opened, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         i++, size = 256)
        names.insert(name);
    RegCloseKey(opened);
    return names;
}

// A silent install with a log: every file line names a file of the folder
// with its size on disk and one try; every link written exists and every
// link on disk was logged, and so was the removal of an earlier install's
// startup link; every registry value logged holds the data last logged for
// it, and every value under the keys the run writes was logged; the start
// line is the product's own.  One process wrote it all.
TEST_F(InstallLog, ASilentInstallLogsEachFileLinkAndValueItWrote)
{
    const std::wstring target = folder_ / L"app \u00e9";
    const std::wstring log = folder_ / L"setup log.txt";
    const std::wstring oldLink = vt::ShellFolder(L"Startup") + L"\\an older Velto.lnk";
    {
        vt::ComScope com;
        ASSERT_TRUE(vt::MakeLink(oldLink, folder_ / L"old\\velto.exe", L""));
    }
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + target + L"\" /LOG=\"" + log + L"\"")));
    ASSERT_EQ(0u, setup.Wait(vt::kGiveUpMs));
    vt::ExpectInstalled(target);
    ASSERT_TRUE(WaitForStarts(1));
    const std::vector<LogLine> lines = ReadLog(log);
    SCOPED_TRACE(Dump(lines));
    ASSERT_GE(lines.size(), 2u);
    for (const LogLine& line : lines)
        EXPECT_EQ(lines[0].pid, line.pid) << line.text;
    EXPECT_EQ(0u, lines[0].text.find("Velto Setup ")) << lines[0].text;
    EXPECT_NE(std::string::npos, lines[1].text.find("/LOG=\"" + vt::Narrow(log) + "\"")) << lines[1].text;
    const std::string folder = vt::Narrow(target);
    EXPECT_TRUE(Has(lines, "folder: " + folder + " (option)"));
    EXPECT_TRUE(Has(lines, "install folder: " + folder));

    std::vector<std::string> files = Starting(lines, "file ");
    EXPECT_EQ(static_cast<size_t>(kPayloadCount), files.size());
    for (const PayloadEntry& row : kPayloadTable) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        ASSERT_TRUE(GetFileAttributesExW((target + L"\\" + vt::Widen(row.name)).c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(row.size, data.nFileSizeLow) << row.name;
        EXPECT_TRUE(Has(lines, "file " + folder + "\\" + row.name + ": " + std::to_string(data.nFileSizeLow)
                                   + " bytes, 1 tries"))
            << row.name;
    }

    const std::wstring links[] = {vt::StartupLink(), vt::DesktopLink(), vt::ProgramsFolder() + L"\\VELTO for Win.lnk",
                                  vt::ProgramsFolder() + L"\\Uninstall VELTO.lnk"};
    for (const std::wstring& link : links) {
        EXPECT_TRUE(vt::Exists(link)) << vt::Narrow(link);
        EXPECT_TRUE(Has(lines, "link written: " + vt::Narrow(link))) << vt::Narrow(link);
    }
    for (const std::string& line : Starting(lines, "link written: "))
        EXPECT_TRUE(vt::Exists(vt::Widen(line.substr(14)))) << line;
    EXPECT_EQ(std::vector<std::string>{"link removed: " + vt::Narrow(oldLink)}, Starting(lines, "link removed: "));
    EXPECT_FALSE(vt::Exists(oldLink));
    DeleteFileW(oldLink.c_str());

    // "registry <root>\<key>: <name> = <data>": the last data logged for each
    // value is the value's data now.
    std::map<std::pair<std::string, std::string>, std::string> logged; // (root\key, name) -> data
    for (const std::string& line : Starting(lines, "registry ")) {
        size_t colon = line.find(": ");
        size_t equals = line.find(" = ", colon);
        ASSERT_NE(std::string::npos, equals) << line;
        EXPECT_EQ(std::string::npos, line.find(" (failed)")) << line;
        std::string name = line.substr(colon + 2, equals - colon - 2);
        logged[{line.substr(9, colon - 9), name == "(default)" ? "" : name}] = line.substr(equals + 3);
    }
    std::set<std::string> keys;
    for (const auto& [value, data] : logged) {
        const std::string& path = value.first;
        HKEY root = RootNamed(path.substr(0, 4));
        ASSERT_NE(nullptr, root) << path;
        EXPECT_EQ(data, ValueText(root, vt::Widen(path.substr(5)), vt::Widen(value.second)))
            << path << ": " << value.second;
        keys.insert(path);
    }
    EXPECT_TRUE(keys.count("HKCU\\software\\Vandrel\\Velto"));
    EXPECT_EQ(folder, (logged[{"HKCU\\software\\Vandrel\\Velto", "Path"}]));
    // Under Wine the user is an administrator: the machine's entries too.
    EXPECT_TRUE(keys.count("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\velto.exe"));
    EXPECT_TRUE(keys.count("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO for Win"));
    for (const std::string& path : keys)
        for (const std::wstring& name : ValueNames(RootNamed(path.substr(0, 4)), vt::Widen(path.substr(5))))
            EXPECT_TRUE(logged.count({path, vt::Narrow(name)})) << path << ": " << vt::Narrow(name) << " not logged";

    EXPECT_EQ(1u, Starting(lines, "firewall exception: " + folder + "\\velto.exe (").size());
    EXPECT_EQ(std::vector<std::string>{"start: " + Starts()[0]}, Starting(lines, "start: "));
}

// A relative log is one in the folder the user started in, quoted or not;
// a second run appends to it.
TEST_F(InstallLog, ARelativeLogLandsInTheStartFolderAndARunAppends)
{
    const std::wstring target = folder_ / L"app";
    ASSERT_TRUE(CreateDirectoryW((folder_ / L"logs").c_str(), nullptr));
    size_t runs = 0;
    for (const wchar_t* option : {L"/LOG=logs\\setup.log", L"/LOG=\"logs\\setup.log\""}) {
        SCOPED_TRACE(vt::Narrow(option));
        vt::Process setup;
        ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=" + target + L" " + option), folder_.Path()));
        ASSERT_EQ(0u, setup.Wait(vt::kGiveUpMs));
        EndStartedProduct(++runs);
        const std::vector<LogLine> lines = ReadLog(folder_ / L"logs\\setup.log");
        EXPECT_EQ(runs, Starting(lines, "Velto Setup ").size()) << Dump(lines);
        EXPECT_EQ(runs, Starting(lines, "start: ").size()) << Dump(lines);
    }
}

// A log that cannot be opened is no reason to stop: the install runs as
// without one.
TEST_F(InstallLog, ALogThatCannotBeOpenedDoesNotStopTheInstall)
{
    ASSERT_TRUE(CreateDirectoryW((folder_ / L"a folder").c_str(), nullptr));
    const struct {
        const char* label;
        std::wstring log;
    } cases[] = {
        {"a folder at its path", folder_ / L"a folder"},
        {"a missing folder", folder_ / L"missing\\setup.log"},
    };
    size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring target = folder_ / vt::Widen(std::string("app ") + std::to_string(runs));
        vt::Process setup;
        ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=\"" + target + L"\" /LOG=\"" + c.log + L"\"")));
        EXPECT_EQ(vt::ExitOf(kExitInstalled), setup.Wait(vt::kGiveUpMs));
        vt::ExpectInstalled(target);
        EndStartedProduct(++runs);
    }
    EXPECT_FALSE(vt::Exists(folder_ / L"missing"));
}

// A file that is in use and cannot be replaced is moved aside, the older
// generation first, each move logged with its name and its deletion at
// restart; the file's line counts every try (eleven before the rotation,
// one after it).
TEST_F(InstallLog, ARotationIsLoggedWithTheNamesItMovedTo)
{
    const std::wstring target = folder_ / L"app";
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    const std::wstring held = target + L"\\velto.chm";
    ASSERT_TRUE(vt::WriteBytes(held, "the old help"));
    ASSERT_TRUE(vt::WriteBytes(held + L".1", "an older help"));
    vt::FileHolder holder(held, FILE_SHARE_DELETE); // cannot be opened for writing, can be moved
    ASSERT_TRUE(holder.Held());
    const std::wstring log = folder_ / L"setup.log";
    vt::Process setup;
    ASSERT_TRUE(setup.Start(SetupCommand(L"/SILENT /INSTDIR=" + target + L" /LOG=" + log)));
    ASSERT_EQ(0u, setup.Wait(vt::kGiveUpMs));
    holder.Release();
    EXPECT_TRUE(vt::Exists(held + L".2"));
    const std::vector<LogLine> lines = ReadLog(log);
    SCOPED_TRACE(Dump(lines));
    const std::string file = vt::Narrow(held);
    EXPECT_EQ((std::vector<std::string>{"moved " + file + ".1 to " + file + ".2 (deleted at restart)",
                                        "moved " + file + " to " + file + ".1 (deleted at restart)"}),
              Starting(lines, "moved "));
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(held.c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(Has(lines, "file " + file + ": " + std::to_string(data.nFileSizeLow) + " bytes, 12 tries"));
    EndStartedProduct(1);
}

} // namespace
