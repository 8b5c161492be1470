# Cross-compiles sorvane for 32-bit Windows with mingw-w64 (posix thread
# variant) and runs the resulting programs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Keeps any root given on the command line (an install prefix to consume).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(SORVANE_WINE wine)
if(SORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SORVANE_WINE})
endif()

# The folders that hold the mingw runtime DLLs (libstdc++, libgcc, winpthread);
# programs run under wine find them through WINEPATH.
set(SORVANE_MINGW_RUNTIME_DIRS
    /usr/lib/gcc/i686-w64-mingw32/12-posix
    /usr/i686-w64-mingw32/lib)
