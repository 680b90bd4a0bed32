# Toolchain for a Linux build for s390x (64-bit, big-endian), e.g.
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux.cmake
# clang with Debian's cross libraries and binutils, programs run under
# qemu-s390x (cmake/cross-linux.cmake): the machine on which the codec's
# tests show that its streams do not depend on the byte order.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(JM_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
