#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and uses it as an outsider
# would: the installed jmtool runs; C99, C++11 and C++20 programs build
# against the codec's jmcodec.h with find_package(jmcodec) and with
# pkg-config; a C program links libjmextract.so (found by its SONAME at run
# time) and restores the sample container exactly. The codec's own headers
# are not installed.
#
#   install_test.sh BUILD_DIR CONSUMER_SOURCE EXAMPLES WORK CC CXX [EXTRA_FLAGS]
set -euo pipefail
BUILD=$1
CONSUMER=$2
EXAMPLES=$3
WORK=$4
CC=$5
CXX=$6
FLAGS=${7:-}
rm -rf "$WORK"
mkdir -p "$WORK"
PREFIX=$WORK/prefix

cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log"
for f in bin/jmtool include/jmcodec.h include/jmextract.h lib/libjmcodec.a lib/libjmextract.so \
         lib/libjmextract.so.1 lib/cmake/jmcodec/jmcodecConfig.cmake \
         lib/cmake/jmcodec/jmcodecConfigVersion.cmake lib/pkgconfig/jmcodec.pc share/doc/jmextract/README.md; do
  [ -e "$PREFIX/$f" ] || { echo "FAIL: not installed: $f"; exit 1; }
done
if [ -e "$PREFIX/include/codec" ]; then
  echo "FAIL: the codec's own headers are installed:" "$PREFIX"/include/codec/*
  exit 1
fi
soname=$(readelf -d "$PREFIX/lib/libjmextract.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libjmextract.so.1 ] || { echo "FAIL: SONAME '$soname'"; exit 1; }
"$PREFIX/bin/jmtool" --version

cmake -S "$CONSUMER" -B "$WORK/with-cmake" -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" >"$WORK/configure.log"
cmake --build "$WORK/with-cmake" >"$WORK/build.log"
for program in consumer_c consumer_cxx11 consumer_cxx20; do
  "$WORK/with-cmake/$program"
done

# A C program links the static C++ library by the C compiler: --static
# brings the C++ runtime along (and, in a sanitizer build, clang needs its
# sanitizers' C++ runtime too).
export PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig"
C_LINK_FLAGS=""
if [ -n "$FLAGS" ] && "$CC" --version | grep -q clang; then
  C_LINK_FLAGS="-fsanitize-link-c++-runtime -lstdc++"
fi
# shellcheck disable=SC2046,SC2086
"$CC" -std=c99 -pedantic -Wall -Werror $FLAGS "$CONSUMER/codec_consumer.c" -o "$WORK/pc-c" \
  $(pkg-config --cflags --libs --static jmcodec) $C_LINK_FLAGS
"$WORK/pc-c"
for standard in 11 20; do
  # shellcheck disable=SC2046,SC2086
  "$CXX" -std=c++$standard -pedantic -Wall -Werror $FLAGS "$CONSUMER/codec_consumer.cpp" \
    -o "$WORK/pc-cxx$standard" $(pkg-config --cflags --libs jmcodec)
  "$WORK/pc-cxx$standard"
done

# shellcheck disable=SC2086
"$CC" -std=c99 -pedantic -Wall -Werror $FLAGS -I"$PREFIX/include" "$CONSUMER/extract_consumer.c" \
  -o "$WORK/extract-consumer" -L"$PREFIX/lib" -ljmextract $C_LINK_FLAGS
rm "$PREFIX/lib/libjmextract.so"   # the run needs only the SONAME's file
LD_LIBRARY_PATH="$PREFIX/lib" "$WORK/extract-consumer" "$EXAMPLES/Apache-2.0.cnt" "$WORK/restored"
{ head -c 128 "$EXAMPLES/Apache-2.0.cnt"; head -c -1 "$EXAMPLES/Apache-2.0"; } | cmp - "$WORK/restored"
echo "installed tree works"
