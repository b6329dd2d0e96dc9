# 64-bit: the test suite under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
