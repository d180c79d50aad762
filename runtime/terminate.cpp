// The terminate handler, in place of the C++ library's verbose one: an
// exception that nobody catches ends the program at once.  The library's
// default handler would print the exception's demangled name to a console that
// a GUI program does not have, and its demangler and printf add about 80 KB to
// the image.  Defining the handler here keeps the library's copy out of the
// link.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
} // namespace __gnu_cxx
