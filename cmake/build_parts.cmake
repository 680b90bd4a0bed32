# Which optional parts a build makes. The codec, the loader, the DLL and
# jmtool need a compiler and CMake alone; the tests need GoogleTest, and
# jmbench needs zlib, libdeflate, lz4 and zstd. Unless the command line says
# (-DJM_BUILD_TESTS=ON|OFF, -DJM_BUILD_BENCH=ON|OFF), each is built only
# where its libraries are found, so that a plain
#   cmake -S . -B build && cmake --build build
# works on a bare machine. ON insists: a missing library is then an error.
# Cross builds (Windows) use none of them and keep both on.

# Debian's googletest package ships the sources; a build that finds no
# GoogleTest library for its target (i686) builds one from them.
set(JM_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, used where no library is found")

if(NOT DEFINED JM_BUILD_TESTS)
  set(_jm_tests ON)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest QUIET)
    if(NOT GTest_FOUND AND NOT EXISTS ${JM_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
      set(_jm_tests OFF)
    endif()
  endif()
endif()

if(NOT DEFINED JM_BUILD_BENCH)
  set(_jm_bench ON)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(ZLIB QUIET)
    find_path(JM_LIBDEFLATE_INCLUDE libdeflate.h)
    find_library(JM_LIBDEFLATE_LIBRARY deflate)
    find_path(JM_LZ4_INCLUDE lz4hc.h)
    find_library(JM_LZ4_LIBRARY lz4)
    find_path(JM_ZSTD_INCLUDE zstd.h)
    find_library(JM_ZSTD_LIBRARY zstd)
    foreach(_found ZLIB_FOUND JM_LIBDEFLATE_INCLUDE JM_LIBDEFLATE_LIBRARY JM_LZ4_INCLUDE JM_LZ4_LIBRARY
                   JM_ZSTD_INCLUDE JM_ZSTD_LIBRARY)
      if(NOT ${_found})
        set(_jm_bench OFF)
      endif()
    endforeach()
  endif()
endif()

option(JM_BUILD_TESTS "Build the test suite (default: where GoogleTest is found)" ${_jm_tests})
option(JM_BUILD_BENCH "Build the benchmarks (default: where zlib, libdeflate, lz4 and zstd are found)" ${_jm_bench})
if(NOT JM_BUILD_TESTS OR NOT JM_BUILD_BENCH)
  message(STATUS "jmextract: tests ${JM_BUILD_TESTS}, benchmarks ${JM_BUILD_BENCH} "
                 "(-DJM_BUILD_TESTS=ON / -DJM_BUILD_BENCH=ON to insist)")
endif()
