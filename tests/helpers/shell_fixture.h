// What the shortcut and registration tests share: a registry key put back as
// it was when the test ends, and links made and read with the shell's own
// link object, independently of the code under test.
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testlib.h"

namespace vt {

// Copies a key with everything below it aside (under HKCU\Software\VeltoTests)
// and puts it back, or removes it when it did not exist, when the object goes.
class KeyBackup {
public:
    KeyBackup(HKEY root, std::wstring path) : root_(root), path_(std::move(path))
    {
        static int counter = 0;
        aside_ = L"Software\\VeltoTests\\backup-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                 + std::to_wstring(counter++);
        RegDeleteTreeW(HKEY_CURRENT_USER, aside_.c_str());
        HKEY source;
        if (RegOpenKeyExW(root_, path_.c_str(), 0, KEY_READ, &source) != ERROR_SUCCESS)
            return;
        HKEY copy;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, aside_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &copy,
                            nullptr)
            == ERROR_SUCCESS) {
            saved_ = RegCopyTreeW(source, nullptr, copy) == ERROR_SUCCESS;
            RegCloseKey(copy);
        }
        RegCloseKey(source);
        existed_ = true;
    }
    ~KeyBackup()
    {
        RegDeleteTreeW(root_, path_.c_str());
        RegDeleteKeyW(root_, path_.c_str());
        if (existed_ && saved_) {
            HKEY copy, target;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, aside_.c_str(), 0, KEY_READ, &copy) == ERROR_SUCCESS) {
                if (RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target,
                                    nullptr)
                    == ERROR_SUCCESS) {
                    RegCopyTreeW(copy, nullptr, target);
                    RegCloseKey(target);
                }
                RegCloseKey(copy);
            }
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, aside_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, aside_.c_str());
    }
    KeyBackup(const KeyBackup&) = delete;
    KeyBackup& operator=(const KeyBackup&) = delete;

    // False when the key existed but could not be copied aside: the test must
    // not change it then.
    bool Safe() const { return !existed_ || saved_; }

private:
    HKEY root_;
    std::wstring path_;
    std::wstring aside_;
    bool existed_ = false;
    bool saved_ = false;
};

// Sets an environment variable of this process (null: removes it) and puts
// back what it was when the object goes.
class EnvBackup {
public:
    EnvBackup(const wchar_t* name, const wchar_t* value) : name_(name)
    {
        std::vector<wchar_t> old(32768);
        DWORD n = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
        existed_ = n > 0 && n < old.size();
        if (existed_)
            old_.assign(old.data(), n);
        SetEnvironmentVariableW(name, value);
    }
    ~EnvBackup() { SetEnvironmentVariableW(name_.c_str(), existed_ ? old_.c_str() : nullptr); }
    EnvBackup(const EnvBackup&) = delete;
    EnvBackup& operator=(const EnvBackup&) = delete;

private:
    std::wstring name_;
    std::wstring old_;
    bool existed_ = false;
};

inline bool KeyExists(HKEY root, const std::wstring& path)
{
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

inline void SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(2 * (text.size() + 1))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

inline void DeleteValue(HKEY root, const std::wstring& path, const wchar_t* name)
{
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// One value as the registry holds it.
struct RegValue {
    std::wstring name;
    DWORD type = 0;
    std::string data;
};

// Every value of the key, in the order the registry lists them.
inline std::vector<RegValue> AllValues(HKEY root, const std::wstring& path)
{
    std::vector<RegValue> values;
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameUnits = 256;
        BYTE data[4096];
        DWORD bytes = sizeof data;
        RegValue v;
        if (RegEnumValueW(key, i, name, &nameUnits, nullptr, &v.type, data, &bytes) != ERROR_SUCCESS)
            break;
        v.name.assign(name, nameUnits);
        v.data.assign(reinterpret_cast<char*>(data), bytes);
        values.push_back(v);
    }
    RegCloseKey(key);
    return values;
}

// The bytes a REG_SZ of text holds: UTF-16 and its terminator.
inline std::string SzBytes(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.c_str()), 2 * (text.size() + 1));
}

// A link as the shell reads it back.
struct LinkInfo {
    bool loaded = false;
    std::wstring target, arguments, workFolder, description, iconPath;
    int iconIndex = -1;
    WORD hotKey = 0xFFFF;
    int showCommand = -1;
};

inline LinkInfo ReadLinkInfo(const std::wstring& path)
{
    LinkInfo info;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return info;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            wchar_t text[1024];
            info.loaded = true;
            if (SUCCEEDED(link->GetPath(text, 1024, nullptr, SLGP_RAWPATH)))
                info.target = text;
            if (SUCCEEDED(link->GetArguments(text, 1024)))
                info.arguments = text;
            if (SUCCEEDED(link->GetWorkingDirectory(text, 1024)))
                info.workFolder = text;
            if (SUCCEEDED(link->GetDescription(text, 1024)))
                info.description = text;
            if (SUCCEEDED(link->GetIconLocation(text, 1024, &info.iconIndex)))
                info.iconPath = text;
            link->GetHotkey(&info.hotKey);
            link->GetShowCmd(&info.showCommand);
        }
        file->Release();
    }
    link->Release();
    return info;
}

// Saves a link the way another program would, with arguments of its choice.
inline bool MakeLink(const std::wstring& path, const std::wstring& target, const std::wstring& arguments)
{
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    link->SetPath(target.c_str());
    link->SetArguments(arguments.c_str());
    IPersistFile* file = nullptr;
    bool saved = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        saved = SUCCEEDED(file->Save(path.c_str(), TRUE));
        file->Release();
    }
    link->Release();
    return saved;
}

// COM on the test's thread for the length of one test, as the application
// object gives it to the installer.
class ComScope {
public:
    ComScope() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComScope()
    {
        if (ok_)
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool ok_;
};

} // namespace vt
