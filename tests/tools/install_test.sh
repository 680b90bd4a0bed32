#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and uses it as an outsider
# would: the installed jmtool runs, and a tiny program builds against the
# codec once with find_package(jmcodec) and once with pkg-config.
#
#   install_test.sh BUILD_DIR CONSUMER_SOURCE WORK CXX [EXTRA_FLAGS]
set -euo pipefail
BUILD=$1
CONSUMER=$2
WORK=$3
CXX=$4
FLAGS=${5:-}
rm -rf "$WORK"
mkdir -p "$WORK"
PREFIX=$WORK/prefix

cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log"
for f in bin/jmtool include/codec/decode.h include/codec/encode.h include/codec/bitstream.h \
         lib/libjmcodec.a lib/libjmextract.so lib/cmake/jmcodec/jmcodecConfig.cmake \
         lib/cmake/jmcodec/jmcodecConfigVersion.cmake lib/pkgconfig/jmcodec.pc; do
  [ -e "$PREFIX/$f" ] || { echo "not installed: $f"; exit 1; }
done
"$PREFIX/bin/jmtool" --version

cmake -S "$CONSUMER" -B "$WORK/with-cmake" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" >"$WORK/configure.log"
cmake --build "$WORK/with-cmake" >"$WORK/build.log"
"$WORK/with-cmake/consumer"

# shellcheck disable=SC2046,SC2086
"$CXX" -std=c++20 $FLAGS "$CONSUMER/consumer.cpp" -o "$WORK/with-pkg-config" \
  $(PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig" pkg-config --cflags --libs jmcodec)
"$WORK/with-pkg-config"
echo "installed tree works"
