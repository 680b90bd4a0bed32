# Toolchain for the 32-bit Windows build with MinGW-w64 (i686), e.g.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# (cmake/mingw-common.cmake does the rest).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(JM_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# The DLL requires SSE2 (every x86 CPU since 2003): the decoders' 8-byte
# copies are single SSE2 moves. Nothing newer is used without a run-time check.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
