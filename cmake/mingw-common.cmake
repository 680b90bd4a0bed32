# The part that cmake/mingw-i686.cmake and cmake/mingw-x86_64.cmake share:
# MinGW-w64's compilers, resource compiler and objdump for the target
# JM_MINGW_TRIPLE (the win32 thread model preferred: it needs no winpthread
# DLL), finding only the target's own files in /usr/JM_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${JM_MINGW_TRIPLE}-gcc-win32 ${JM_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${JM_MINGW_TRIPLE}-g++-win32 ${JM_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${JM_MINGW_TRIPLE}-windres)
find_program(JM_MINGW_OBJDUMP NAMES ${JM_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${JM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
