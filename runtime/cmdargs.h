// Where the arguments of a command line begin: the one rule for skipping the
// program's name, shared by the program's entry point (WinMain's arguments)
// and the relocation (the arguments handed on to the moved copy as written).
//
// Header-only and depending on nothing else of this program, so that the
// entry point, which replaces the C runtime's start-up code, can use it
// without linking any of the program's libraries.
#pragma once

#include <type_traits>

// The rule of Windows' own start-up code for WinMain: a name that begins
// with a quotation mark ends at the closing one (or at the end of the line),
// any other at the first blank or control character; the blanks and control
// characters after the name are skipped too.  Points into line (at its
// terminator when there are no arguments).
template <typename Char>
constexpr Char* SkipProgramName(Char* line)
{
    auto gap = [](Char c) { return static_cast<std::make_unsigned_t<std::remove_const_t<Char>>>(c) <= ' '; };
    if (*line == '"') {
        line++;
        while (*line && *line != '"')
            line++;
        if (*line == '"')
            line++;
    } else {
        while (!gap(*line))
            line++;
    }
    while (*line && gap(*line))
        line++;
    return line;
}
