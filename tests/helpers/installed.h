// What a test of a whole install checks: every payload file in the folder,
// with its release time, what the seven take, and the list of installed
// programs as Wine's own uninstaller shows it.  For test programs that link
// the installer library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "payload.h"
#include "testlib.h"

namespace vt {

inline void ExpectInstalled(const std::wstring& folder)
{
    for (const PayloadEntry& row : kPayloadTable) {
        const std::wstring path = folder + L"\\" + Widen(row.name);
        EXPECT_TRUE(Exists(path)) << row.name;
        EXPECT_EQ(AsUint64(row.lastWrite), AsUint64(LastWriteTime(path))) << row.name;
    }
}

// The seven files' real sizes in folder added up, in KiB, rounded up.
inline DWORD InstalledKiB(const std::wstring& folder)
{
    uint64_t bytes = 0;
    for (const PayloadEntry& row : kPayloadTable) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        EXPECT_TRUE(GetFileAttributesExW((folder + L"\\" + Widen(row.name)).c_str(), GetFileExInfoStandard, &data))
            << row.name;
        bytes += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return static_cast<DWORD>((bytes + 1023) / 1024);
}

// What "uninstaller.exe --list" prints, line by line: "key|||DisplayName" for
// each entry of the machine's and the user's Uninstall keys that names its
// uninstaller.  One line saying why when it cannot be run.
inline std::vector<std::string> ListedPrograms()
{
    TestFolder folder(L"listed");
    const std::wstring out = folder / L"list.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {"(no file for the list)"};
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = file;
    PROCESS_INFORMATION info = {};
    wchar_t command[] = L"uninstaller.exe --list";
    BOOL started = CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    CloseHandle(file);
    if (!started)
        return {"(uninstaller.exe not started)"};
    DWORD waited = WaitForSingleObject(info.hProcess, kGiveUpMs);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (waited != WAIT_OBJECT_0)
        return {"(uninstaller.exe did not end)"};
    return ReadLines(out);
}

} // namespace vt
