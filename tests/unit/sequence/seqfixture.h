// What the install-sequence tests share: a system seam that answers from a
// script and logs every action, a setup dialog (template 149, modeless and
// hidden) whose message boxes are answered from a script, and a fixture that
// points the user's shortcut folders at test folders and puts back every
// registry key an install writes (the uninstall entry under both roots).
//
// The dialog's own set-up reads the test program's command line; this one
// sets the controls as that set-up leaves them instead, so that RunInstall
// runs exactly as it would after a start without options.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "elevate.h"
#include "instapp.h"
#include "instdlg.h"
#include "instsys.h"
#include "log.h"
#include "resource_ids.h"
#include "shell_fixture.h"
#include "testlib.h"

namespace seq {

// "FwCheckMode" of the product key; -1 when it is not there.
inline int FwCheckModeValue()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, vt::kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    DWORD value = 0, bytes = sizeof value, type = 0;
    LONG read = RegQueryValueExW(key, L"FwCheckMode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? static_cast<int>(value) : -1;
}

// "Path" of the product key, or "(none)".
inline std::string PathValue()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, vt::kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "(none)";
    wchar_t text[1024] = L"";
    DWORD bytes = sizeof text - sizeof(wchar_t), type = 0;
    LONG read = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? vt::Narrow(text) : "(none)";
}

// The answers the seam gives, and what it was asked and told.
struct SystemScript {
    bool vista = true;
    bool admin = true;
    bool uac = true;
    bool protectedDir = false;
    bool windowsProtectedDir = false; // true: IsProtectedDir asks the real function instead
    bool domain = false;
    bool otherFirewall = false;
    bool elevationStarts = true; // false: the prompt is refused
    FwRuleSurvey survey = {}; // firewall off
    // IsProductRunning answers in turn; false once they run out.
    std::deque<bool> running = {};
};

class ScriptedSystem final : public IInstallSystem {
public:
    SystemScript script;
    // The actions, in order, with their arguments, and the questions that
    // matter to a decision (each once per call).
    std::vector<std::string> actions;
    std::vector<std::string> questions;
    HWND elevatedOwner = nullptr;
    int surveyFwCheckMode = -2; // "FwCheckMode" while the survey ran

    bool IsVistaOrLater() override { return script.vista; }
    bool IsUserAnAdmin() override { return script.admin; }
    bool IsUacEnabled() override
    {
        questions.push_back("uac");
        return script.uac;
    }
    bool IsProtectedDir(const wchar_t* path) override
    {
        questions.push_back("protected " + vt::Narrow(path ? path : L"(null)"));
        return script.windowsProtectedDir ? ::IsProtectedDir(path) : script.protectedDir;
    }
    bool IsDomainMember() override
    {
        questions.push_back("domain");
        return script.domain;
    }
    bool HasOtherFirewall() override
    {
        questions.push_back("other firewall");
        return script.otherFirewall;
    }
    bool SurveyFirewallRules(const wchar_t* programPath, FwRuleSurvey* survey) override
    {
        questions.push_back("survey " + vt::Narrow(programPath ? programPath : L"(null)"));
        surveyFwCheckMode = FwCheckModeValue();
        *survey = script.survey;
        return true;
    }
    bool IsProductRunning() override
    {
        questions.push_back("running");
        if (script.running.empty())
            return false;
        bool answer = script.running.front();
        script.running.pop_front();
        return answer;
    }
    void CloseRunningProduct() override { actions.push_back("close"); }
    bool StartElevatedCopy(HWND ownerWnd, int imm) override
    {
        elevatedOwner = ownerWnd;
        actions.push_back("elevate " + std::to_string(imm));
        return script.elevationStarts;
    }
    void RegisterFirewallException(const wchar_t* programPath) override
    {
        actions.push_back("firewall " + vt::Narrow(programPath ? programPath : L"(null)"));
    }
    bool LaunchProduct(const char* folder, int mode) override
    {
        actions.push_back("launch " + std::string(folder ? folder : "(null)") + " " + std::to_string(mode));
        return true;
    }
    void OpenFolder(const wchar_t* folder) override
    {
        actions.push_back("open " + vt::Narrow(folder ? folder : L"(null)"));
    }

    bool Asked(const std::string& prefix) const
    {
        for (const std::string& q : questions)
            if (q.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
};

struct Box {
    std::string text, caption;
    UINT type;
};

// The setup dialog with the scripted seam and scripted message boxes.
class SequenceDialog : public TInstDlg {
public:
    ScriptedSystem system;
    std::vector<Box> boxes;
    std::deque<int> answers; // IDOK or IDCANCEL in turn; a box beyond them fails the test
    int cancelAtStep = 0;    // the progress step (1-based) at which the user presses the button
    int steps = 0;

    SequenceDialog() { sys = &system; }

    // The controls as the dialog's set-up leaves them for a start without
    // options, the folder from installDir.
    BOOL OnCreate(CREATESTRUCTW*) override
    {
        SetMode(kModeReady);
        SetItemTextUtf8(IDC_INSTALL_FOLDER, installDir);
        CheckDefaultChoices();
        PrepareProgress();
        return TRUE;
    }

    int MessageBoxAnsi(const char* text, const char* caption, UINT type) override
    {
        return Answer(text, caption, type);
    }
    int MessageBoxUtf8(const char* text, const char* caption, UINT type) override
    {
        return Answer(text, caption, type);
    }
    int MessageBoxWide(const wchar_t* text, const wchar_t* caption, UINT type) override
    {
        return Answer(vt::Narrow(text ? text : L"").c_str(), vt::Narrow(caption ? caption : L"").c_str(), type);
    }

    // The real step without its 200 ms of message dispatch; at cancelAtStep
    // the button is pressed as the user would press it.
    bool StepProgress() override
    {
        ++steps;
        if (steps == cancelAtStep)
            SendMessageW(handle, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetItem(IDOK)));
        if (mode != kModeInstalling || !handle)
            return false;
        progressBar.SendMessageAnsi(PBM_STEPIT, 0, 0);
        return true;
    }

    std::string ItemText(int id)
    {
        char text[1024] = "";
        GetItemTextUtf8(id, text, sizeof text);
        return text;
    }
    std::string StatusText()
    {
        char text[1024] = "";
        statusText.GetWindowTextUtf8(text, sizeof text);
        return text;
    }

private:
    int Answer(const char* text, const char* caption, UINT type)
    {
        boxes.push_back({text ? text : "(null)", caption ? caption : "(null)", type});
        if (answers.empty()) {
            ADD_FAILURE() << "a message box nobody expected: " << boxes.back().text;
            return IDCANCEL;
        }
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// The same with the framework's own boxes once they are suppressed (a run
// with /SUPPRESSMSGBOXES): they show nothing and log what they would say.
// While boxes are shown, the scripted answers stand in for them as above.
class QuietDialog : public SequenceDialog {
public:
    int quietBoxes = 0; // boxes that went through the framework's suppressed ones

    int MessageBoxAnsi(const char* text, const char* caption, UINT type) override
    {
        if (MessageBoxes())
            return SequenceDialog::MessageBoxAnsi(text, caption, type);
        return TInstDlg::MessageBoxAnsi(text, caption, type); // through MessageBoxWide
    }
    int MessageBoxUtf8(const char* text, const char* caption, UINT type) override
    {
        if (MessageBoxes())
            return SequenceDialog::MessageBoxUtf8(text, caption, type);
        return TInstDlg::MessageBoxUtf8(text, caption, type); // through MessageBoxWide
    }
    int MessageBoxWide(const wchar_t* text, const wchar_t* caption, UINT type) override
    {
        if (MessageBoxes())
            return SequenceDialog::MessageBoxWide(text, caption, type);
        ++quietBoxes;
        return TInstDlg::MessageBoxWide(text, caption, type);
    }
};

// The texts of a log's lines, without their time and process id.
inline std::vector<std::string> LogTexts(const std::wstring& path)
{
    std::vector<std::string> texts;
    for (const std::string& line : vt::ReadLines(path)) {
        size_t at = line.find("] ");
        texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return texts;
}

// A window of our own standing in for the first copy in the hand-over: it
// keeps the WM_INST_DONE it receives.
class FirstCopy : public TDlg {
public:
    FirstCopy() : TDlg(MAKEINTRESOURCEW(IDD_SETUP)) {}
    std::vector<std::pair<WPARAM, LPARAM>> done;
    LRESULT OnAppMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_INST_DONE)
            return FALSE;
        done.push_back({wParam, lParam});
        return TRUE;
    }
};

// Dispatches what is queued for this thread.
inline void DrainMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

const std::wstring kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const std::wstring kUserShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const std::wstring kAppEntry = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\velto.exe";
const std::wstring kUninstallEntry = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO for Win";

// One install's surroundings: the shortcut folders pointed at test folders,
// the product key's values cleared, and the App Paths and both uninstall
// entries put back as they were.  The install folder is `install` (not made
// beforehand).
class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static TInstApp* app = new TInstApp(GetModuleHandleW(nullptr), "", SW_SHOWNORMAL);
        ASSERT_NE(nullptr, app);
        ASSERT_TRUE(shellBackup.Safe() && userShellBackup.Safe() && appBackup.Safe() && uninstallBackup.Safe()
                    && userUninstallBackup.Safe());
        vt::ClearProductValues();
        for (const std::wstring* folder : {&startup, &desktop, &programs})
            ASSERT_TRUE(CreateDirectoryW(folder->c_str(), nullptr));
        const std::pair<const wchar_t*, std::wstring> values[] = {
            {L"Startup", startup}, {L"Desktop", desktop}, {L"Programs", programs}};
        for (const auto& [name, folder] : values)
            for (const std::wstring& key : {kShellFolders, kUserShellFolders})
                vt::SetText(HKEY_CURRENT_USER, key, name, folder);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAppEntry.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAppEntry.c_str());
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            RegDeleteTreeW(root, kUninstallEntry.c_str());
            RegDeleteKeyW(root, kUninstallEntry.c_str());
        }
    }
    void TearDown() override { vt::ClearProductValues(); }

    // Opens dlg (hidden) on folder.
    void Open(SequenceDialog& dlg, const std::string& folder)
    {
        CopyBounded(dlg.installDir, folder.c_str(), kPathUtf8Size);
        ASSERT_TRUE(dlg.CreateModeless(GetModuleHandleW(nullptr)));
        ASSERT_FALSE(IsWindowVisible(dlg.handle));
    }

    // The two faults the failure tables share: a file where the install folder
    // goes, and the folder with its first file held open by another process
    // (so that it can be neither replaced nor moved aside).
    void MakeInstallFolderAFile() { ASSERT_TRUE(vt::WriteBytes(install, "not a folder")); }
    void HoldFirstFile(std::unique_ptr<vt::FileHolder>& holder)
    {
        ASSERT_TRUE(CreateDirectoryW(install.c_str(), nullptr));
        holder = std::make_unique<vt::FileHolder>(install + L"\\" + vt::Widen(kPayloadTable[0].name), 0);
        ASSERT_TRUE(holder->Held());
    }

    bool AnyLink() const
    {
        return !vt::Names(startup).empty() || !vt::Names(desktop).empty() || !vt::Names(programs).empty();
    }

    vt::ComScope com;
    vt::KeyBackup shellBackup{HKEY_CURRENT_USER, kShellFolders};
    vt::KeyBackup userShellBackup{HKEY_CURRENT_USER, kUserShellFolders};
    vt::KeyBackup appBackup{HKEY_LOCAL_MACHINE, kAppEntry};
    vt::KeyBackup uninstallBackup{HKEY_LOCAL_MACHINE, kUninstallEntry};
    vt::KeyBackup userUninstallBackup{HKEY_CURRENT_USER, kUninstallEntry};
    vt::TestFolder root{L"sequence"};
    const std::wstring startup = root / L"Startup";
    const std::wstring desktop = root / L"Desktop";
    const std::wstring programs = root / L"Programs";
    const std::wstring install = root / L"Velto";
    const std::string installUtf8 = vt::Narrow(install);
};

} // namespace seq
