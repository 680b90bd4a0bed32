# Toolchain for the native 32-bit Linux build (i686), e.g.
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake
# It runs on the build machine itself (g++-multilib, the :i386 packages of
# zlib, libdeflate, lz4 and zstd), with SSE2 as the DLL has it and code that
# is not position-independent, as the DLL's is not. The compilers are the
# usual ones (CC/CXX pick clang instead of gcc); -m32 does the rest.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -fno-pie")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -fno-pie")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -no-pie")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# -DCMAKE_POSITION_INDEPENDENT_CODE=ON overrides it (the sanitizer builds:
# ASan's runtime does not start a library with text relocations).
if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
  set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
endif()
# Only the i386 libraries and pkg-config files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
