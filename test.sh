#!/usr/bin/env bash
# Builds everything from nothing and runs the whole test suite: the native
# build, the sanitizer build, the 32-bit Windows DLL under Wine, and short
# fuzz runs. Installs what is missing with apt-get. Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

. "$ROOT/cmake/deps.sh"
install_deps

stage() { printf '\n==== %s ====\n' "$*"; }

stage "native build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$JOBS"
ctest --test-dir build --output-on-failure -j"$JOBS"

stage "sanitizer build (address, undefined) and tests"
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJM_SANITIZE=address,undefined -DJM_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS"

if [ -f cmake/mingw-i686.cmake ]; then
  stage "32-bit Windows build and tests under Wine"
  cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-win32 -j"$JOBS"
  ctest --test-dir build-win32 --output-on-failure
fi

if [ -x fuzz/run.sh ]; then
  stage "fuzz targets, short runs on their seed corpora"
  fuzz/run.sh "${JM_FUZZ_SECONDS:-60}"
fi

stage "all tests passed"
