# Cross-builds the Windows programs with MinGW-w64 (Debian and Ubuntu:
# g++-mingw-w64-x86-64; Fedora: mingw64-gcc-c++; Arch: mingw-w64-gcc).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Debian gives the compiler with POSIX threads, the one that other systems
# ship under the plain name, the suffix -posix.
find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${MINGW_CXX})

# Libraries for the target are searched where the toolchain keeps them: under
# <prefix>/x86_64-w64-mingw32, or Fedora's sys-root below it.
get_filename_component(mingw_prefix ${MINGW_CXX} DIRECTORY)
get_filename_component(mingw_prefix ${mingw_prefix} DIRECTORY)
set(CMAKE_FIND_ROOT_PATH ${mingw_prefix}/x86_64-w64-mingw32
    ${mingw_prefix}/x86_64-w64-mingw32/sys-root/mingw)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
