# Toolchain for the 64-bit Windows build with MinGW-w64 (x86_64), e.g.
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
# jmtool.exe, a jmextract.dll for 64-bit hosts and the codec as jmcodec.dll.
# The win32 thread model is preferred: it needs no winpthread DLL. SSE2 is
# part of x86-64 itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(JM_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${JM_MINGW_TRIPLE}-gcc-win32 ${JM_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${JM_MINGW_TRIPLE}-g++-win32 ${JM_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${JM_MINGW_TRIPLE}-windres)
find_program(JM_MINGW_OBJDUMP NAMES ${JM_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${JM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
