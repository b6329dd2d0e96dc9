# Cross build for Windows with Debian's mingw-w64. The including toolchain
# file sets CMAKE_SYSTEM_PROCESSOR and MINGW_THREADS: "win32" for the shipped
# program (no winpthreads in it, nothing newer than the kernel calls it makes),
# "posix" for the test suite (GoogleTest needs std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-${MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${triplet}-g++-${MINGW_THREADS})
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
