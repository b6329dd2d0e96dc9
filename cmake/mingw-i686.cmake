# The shipped 32-bit program.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
