# Toolchain for the 64-bit Windows build with MinGW-w64 (x86_64), e.g.
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
# jmtool.exe, a jmextract.dll for 64-bit hosts and the codec as jmcodec.dll
# (cmake/mingw-common.cmake does the rest). SSE2 is part of x86-64 itself.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(JM_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
