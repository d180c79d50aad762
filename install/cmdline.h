// The command line of setup.exe and the hand-over between its copies: every
// option's spelling, the lines one copy writes for another and the messages
// the two copies of an elevated hand-over exchange.  Each option is spelt
// once here; the wide forms are made from the same text at compile time.
#pragma once

#include <windows.h>

#include <cstddef>

// A narrow literal as a wide one (the options are ASCII), and several
// joined into one, at compile time.  text is terminated.
template <size_t N>
struct WideLiteral {
    wchar_t text[N] = {};
};

template <size_t... N>
constexpr WideLiteral<(N + ...) - sizeof...(N) + 1> JoinWide(const char (&... parts)[N])
{
    WideLiteral<(N + ...) - sizeof...(N) + 1> joined;
    size_t at = 0;
    ((
         [&] {
             for (size_t i = 0; i + 1 < N; i++)
                 joined.text[at++] = static_cast<wchar_t>(parts[i]);
         }()),
     ...);
    return joined;
}

// --- Options of the user's command line ------------------------------------------
// Looked for as written (case-sensitive), anywhere in the arguments.
constexpr char kHelpOption[] = "/HELP";
constexpr char kSilentOption[] = "/SILENT";
constexpr char kInternalOption[] = "/INTERNAL";
constexpr char kPassiveOption[] = "/PASSIVE";
constexpr char kQuietOption[] = "/SUPPRESSMSGBOXES";
// A path follows, quoted or up to the next blank.
constexpr char kInstallDirOption[] = "/INSTDIR=";
constexpr char kLogOption[] = "/LOG=";

// --- The relocated copy's line ------------------------------------------------------
// "/TEMPDIR" anywhere marks a copy that has moved already.  The moving copy
// appends " /TEMPDIR=<program folder>|<start folder>" to the arguments.
constexpr char kTempDirMarker[] = "/TEMPDIR";
constexpr auto kTempDirMarkerW = JoinWide(kTempDirMarker);
// Appended with the blank before it, looked for without (from text + 1).
constexpr auto kHandOverW = JoinWide(" ", kTempDirMarker, "=");
constexpr wchar_t kHandOverSeparator = L'|'; // no file name holds one
constexpr wchar_t kHandOverSeparatorText[] = {kHandOverSeparator, L'\0'};

// --- The elevated copy's line -------------------------------------------------------
// "/runas=<first copy's window, 8 upper-case hex digits>,imm=<0|1>", then
// " /LOG=\"<log path>\"" when the first copy writes a log.
constexpr char kRunAsOption[] = "/runas=";
constexpr auto kRunAsOptionW = JoinWide(kRunAsOption);
constexpr char kImmKey[] = ",imm=";
constexpr auto kImmKeyW = JoinWide(kImmKey);
// The writer's formats: the window (%p) and imm (%d), then the log path (%s).
constexpr auto kRunAsFormatW = JoinWide(kRunAsOption, "%p", kImmKey, "%d");
constexpr auto kRunAsLogFormatW = JoinWide(kRunAsOption, "%p", kImmKey, "%d ", kLogOption, "\"%s\"");

// --- Messages between the copies of an elevated hand-over ------------------------
// In the application range.
constexpr UINT WM_INST_HIDE = 0x8064;  // sent to the first copy: hide the dialog;
                                       // TRUE when it did
constexpr UINT WM_INST_DONE = 0x8065;  // posted to the first copy: see below; then it ends
constexpr UINT WM_INST_START = 0x8066; // posted to itself: run the install
constexpr UINT WM_INST_ALONE = 0x8067; // posted to itself: the elevated copy it
                                       // awaited ended without handing back

// WM_INST_DONE's wParam: whether the elevated copy handed the folder back,
// and so whether the first copy starts the product (in the launch mode of
// lParam; 0 otherwise).
enum : WPARAM {
    kDoneNotHandedBack = 0,
    kDoneHandedBack = 1,
};
