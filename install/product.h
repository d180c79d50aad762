// The product's names that the installer relies on: its maker and name (the
// product key under HKEY_CURRENT_USER is software\<company>\<product>) and
// the file names of its main program and its uninstaller.
#pragma once

constexpr char kProductCompany[] = "Vandrel";
constexpr char kProductName[] = "Velto";
constexpr char kMainProgram[] = "velto.exe";
constexpr wchar_t kMainProgramW[] = L"velto.exe";
constexpr char kUninstaller[] = "vtremove.exe";
