// How the program ends when memory runs out (runtime/new.cpp).
#pragma once

// Supplied by the program, as WinMain is: tells the user (and whatever record
// the program keeps) that memory ran out, with text.  Called once, with
// little memory left; it returns, and the process then ends.
void NoticeOutOfMemory(const char* text);

// NoticeOutOfMemory, then the end of the process with exit code 1.
[[noreturn]] void EndOnFatalError();
