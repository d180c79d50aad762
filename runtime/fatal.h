// How the program ends when memory runs out (runtime/new.cpp).
#pragma once

// Shows "Out of memory" (unless message boxes are suppressed), logs it and
// ends the process with exit code 1.  Safe with no memory left.
[[noreturn]] void EndOnFatalError();
