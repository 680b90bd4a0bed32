# The part that cmake/s390x-linux.cmake and cmake/aarch64-linux.cmake share:
# clang for the target JM_CROSS_TRIPLE, linking with the target's binutils
# (JM_CROSS_TRIPLE-ld.bfd), against Debian's cross libraries in
# /usr/JM_CROSS_TRIPLE (libc6-dev-*-cross, libstdc++-12-dev-*-cross), and
# the target's programs run under qemu-user, which the tests use as the
# emulator. Only the target's own files are found; GoogleTest is built from
# the sources that Debian's googletest package ships (tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${JM_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${JM_CROSS_TRIPLE})
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=bfd")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=bfd")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=bfd")

set(CMAKE_FIND_ROOT_PATH /usr/${JM_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${JM_CROSS_TRIPLE}/pkgconfig")

find_program(JM_CROSS_QEMU NAMES qemu-${CMAKE_SYSTEM_PROCESSOR} qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(JM_CROSS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${JM_CROSS_QEMU} -L /usr/${JM_CROSS_TRIPLE})
endif()
