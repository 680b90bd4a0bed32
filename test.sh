#!/usr/bin/env bash
# Builds everything from nothing and runs the whole test suite: the native
# build, the sanitizer builds (address and undefined; thread), the codec on
# s390x and aarch64 under qemu-user, the 32-bit and 64-bit Windows builds
# under Wine, and short fuzz runs. Installs what is missing with apt-get.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

. "$ROOT/cmake/deps.sh"
install_deps

stage() { printf '\n==== %s ====\n' "$*"; }

stage "native build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DJM_BUILD_TESTS=ON -DJM_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$JOBS"
ctest --test-dir build --output-on-failure -j"$JOBS"

stage "sanitizer build (address, undefined) and tests"
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJM_SANITIZE=address,undefined -DJM_BUILD_TESTS=ON -DJM_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS"

stage "thread sanitizer build and tests"
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJM_SANITIZE=thread -DJM_BUILD_TESTS=ON -DJM_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$JOBS"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$JOBS"

stage "i686 sanitizer build (address, undefined): codec tests, fuzz replays, short fuzz runs"
# The decoders have a 32-bit path of their own; the same proof runs on it.
I686_ARGS="-DCMAKE_TOOLCHAIN_FILE=$ROOT/cmake/i686-linux.cmake -DCMAKE_POSITION_INDEPENDENT_CODE=ON"
CC=clang CXX=clang++ cmake -S . -B build-i686-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo $I686_ARGS \
  -DJM_SANITIZE=address,undefined -DJM_BUILD_TESTS=ON -DJM_BUILD_BENCH=OFF >/dev/null
cmake --build build-i686-asan -j"$JOBS" --target codec_tests codec_best_tests stream_reference_tests \
  fuzz_decode_replay fuzz_roundtrip_replay fuzz_stream_decode_replay
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-i686-asan --output-on-failure -j"$JOBS" \
  -R '^(BitReader|BitWriter|ByteOrder|CopyBackReference|Decode|Encode|EncodeBest|EncodeToCapacity|Limits|MatchLength|MeasureStream|ReferenceStreams|Resume|RoundTrip|StreamDecode)[.]|^fuzz_(decode|roundtrip|stream_decode)_replay$'
JM_FUZZ_BUILD_DIR=$ROOT/build-fuzz-i686 JM_FUZZ_ONLY="fuzz_decode fuzz_roundtrip fuzz_stream_decode" JM_FUZZ_CMAKE_ARGS="$I686_ARGS" \
  fuzz/run.sh "${JM_FUZZ_I686_SECONDS:-30}"

stage "s390x and aarch64 builds under qemu-user: codec tests, reference streams, fuzz replays"
# A big-endian machine and an ARM one (clang with Debian's cross libraries,
# cmake/s390x-linux.cmake and cmake/aarch64-linux.cmake): every encoder
# must write the bytes it writes here, and every decoder restore them.
for arch in s390x aarch64; do
  cmake -S . -B "build-$arch" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/$arch-linux.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJM_BUILD_BENCH=OFF >/dev/null
  cmake --build "build-$arch" -j"$JOBS" --target codec_tests codec_best_tests parallel_tests \
    stream_reference_tests fuzz_decode_replay fuzz_roundtrip_replay fuzz_stream_encode_replay \
    fuzz_stream_decode_replay fuzz_container_replay
  ctest --test-dir "build-$arch" --output-on-failure -j"$JOBS"
done

if [ -f cmake/mingw-i686.cmake ]; then
  stage "32-bit Windows build and tests under Wine"
  cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release -DJM_BUILD_TESTS=ON -DJM_BUILD_BENCH=ON >/dev/null
  cmake --build build-win32 -j"$JOBS"
  ctest --test-dir build-win32 --output-on-failure
fi

if [ -f cmake/mingw-x86_64.cmake ]; then
  # jmtool.exe, the DLL for 64-bit hosts and jmcodec.dll, in a 64-bit prefix.
  stage "64-bit Windows build and tests under Wine"
  cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DJM_BUILD_TESTS=ON -DJM_BUILD_BENCH=OFF >/dev/null
  cmake --build build-win64 -j"$JOBS"
  ctest --test-dir build-win64 --output-on-failure
fi

if [ -d build-win32 ]; then
  stage "containers of 1.5 GiB and 1.2 GiB, natively and through the 32-bit DLL under Wine"
  bash tests/extract/large_containers.sh "$ROOT/build/tools/jmtool" "$ROOT/build/tests/extract/jmcall" \
    "$ROOT/build/libjmextract.so" "$ROOT/tests/win32/wine-run.sh" "$ROOT/build-win32/wineprefix" \
    "$ROOT/build-win32/tests/win32/jmhost.exe" "$ROOT/build-win32/jmextract.dll"
fi

stage "packages, and two Windows builds compared byte for byte"
JM_VERSION=$(sed -n 's/^project(jmextract VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
cmake --build build --target package -j"$JOBS" >/dev/null
JM_WIN32_BUILD=""
if [ -d build-win32 ]; then
  cmake --build build-win32 --target package -j"$JOBS" >/dev/null
  JM_WIN32_BUILD=build-win32
fi
JM_WIN64_BUILD=""
if [ -d build-win64 ]; then
  cmake --build build-win64 --target package -j"$JOBS" >/dev/null
  JM_WIN64_BUILD=build-win64
fi
bash tests/release/check_packages.sh "$JM_VERSION" "$ROOT" build "$JM_WIN32_BUILD" "$JM_WIN64_BUILD"
[ -z "$JM_WIN32_BUILD" ] || bash tests/release/reproducible.sh "$ROOT" "$ROOT/build-repro" 4

if [ -x fuzz/run.sh ]; then
  stage "fuzz targets, short runs on their seed corpora"
  fuzz/run.sh "${JM_FUZZ_SECONDS:-60}"
fi

stage "all tests passed"
