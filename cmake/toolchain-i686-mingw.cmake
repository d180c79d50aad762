# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELTO_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${VELTO_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTO_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VELTO_TRIPLE}-windres)
set(CMAKE_AR           /usr/bin/${VELTO_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${VELTO_TRIPLE}-ranlib CACHE FILEPATH "")
set(VELTO_DLLTOOL      ${VELTO_TRIPLE}-dlltool)
set(VELTO_OBJDUMP      ${VELTO_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VELTO_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs are Windows programs: CTest runs them through Wine, and the
# wrapper refuses to run outside the private prefix that scripts/test creates.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-exec)
