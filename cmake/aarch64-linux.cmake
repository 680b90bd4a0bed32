# Toolchain for a Linux build for aarch64 (64-bit ARM, little-endian), e.g.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux.cmake
# clang with Debian's cross libraries and binutils, programs run under
# qemu-aarch64 (cmake/cross-linux.cmake).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(JM_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
