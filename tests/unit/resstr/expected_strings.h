// The string table as the installer must carry it: the English texts exactly
// as the program has always shown them (misspellings included), and our
// Japanese wording.  Shared by the loader tests and the resource tests.
#pragma once

#include <windows.h>

struct ExpectedString {
    UINT id;
    const wchar_t* english;
    const wchar_t* japanese;
};

inline const ExpectedString kExpectedStrings[] = {
    {13, L"Do you permit to close VELTO?", L"VELTOを終了してもよろしいですか？"},
    {14, L"Can't terminate Velto. Please terminate by manual.", L"Veltoを終了できません。手動で終了してください。"},
    {15, L"Can't create directory", L"フォルダーを作成できません"},
    {16, L"Can't create file", L"ファイルを作成できません"},
    {17, L"This installer is broken", L"このインストーラーは壊れています"},
    {22, L"Admin privilege for installation is required.\r\nDo you allow to run as Admin?",
     L"インストールには管理者権限が必要です。\r\n管理者として実行しますか？"},
    {23, L"Admin privilege for firewall settings is required.\r\nDo you allow to run as Admin?",
     L"ファイアウォールの設定には管理者権限が必要です。\r\n管理者として実行しますか？"},
    {24, L"Due to firewall, it will not be able to receive packets.\r\nDo you want to continue?",
     L"ファイアウォールのため、パケットを受信できなくなります。\r\n続行しますか？"},
    {28, L"Start", L"開始"},
    {29, L"Cancel", L"キャンセル"},
    {31, L"Installing\u2026", L"インストール中\u2026"},
    {32, L"Canceled by User", L"ユーザーによって取り消されました"},
    {33, L"Installation is complete.\r\n\r\nClick velto icon in tray notification area,\r\na send window will be opened.",
     L"インストールが完了しました。\r\n\r\n通知領域の velto アイコンをクリックすると、\r\n送信ウィンドウが開きます。"},
    {34, L"Finished", L"完了"},
    {35, L"Retry", L"再試行"},
    {36, L"Elevate Administrator", L"管理者として実行"},
    {37, L"https://velto.example.com/en/", L"https://velto.example.com/ja/"},
    {38, L"https://velto.example.com/en/help/", L"https://velto.example.com/ja/help/"},
    {39, L"https://velto.example.com/en/forum/", L"https://velto.example.com/ja/forum/"},
    {40, L"Waiting\u2026", L"待機中\u2026"},
};
