#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and uses it as an outsider
# would: the installed jmtool runs; C99, C++11 and C++20 programs build
# against the codec's jmcodec.h with find_package(jmcodec) and with
# pkg-config; a C-only CMake project links the shared and the static codec
# and libjmextract.so; plain `cc` links each library with nothing but what
# pkg-config prints (the static codec with --static); the programs find the
# libraries by their SONAMEs at run time and the restore consumers restore
# the sample container exactly. The codec's own headers are not installed.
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
for f in bin/jmtool include/jmcodec.h include/jmextract.h lib/libjmcodec.a lib/libjmcodec.so \
         lib/libjmcodec.so.1 lib/libjmextract.so lib/libjmextract.so.1 \
         lib/cmake/jmcodec/jmcodecConfig.cmake lib/cmake/jmcodec/jmcodecConfigVersion.cmake \
         lib/cmake/jmextract/jmextractConfig.cmake lib/cmake/jmextract/jmextractConfigVersion.cmake \
         lib/pkgconfig/jmcodec.pc lib/pkgconfig/jmextract.pc share/doc/jmextract/README.md; do
  [ -e "$PREFIX/$f" ] || { echo "FAIL: not installed: $f"; exit 1; }
done
if [ -e "$PREFIX/include/codec" ]; then
  echo "FAIL: the codec's own headers are installed:" "$PREFIX"/include/codec/*
  exit 1
fi
for lib in jmcodec jmextract; do
  soname=$(readelf -d "$PREFIX/lib/lib$lib.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || { echo "FAIL: lib$lib.so has the SONAME '$soname'"; exit 1; }
done
"$PREFIX/bin/jmtool" --version

# needs PROGRAM LIBRARY yes|no: whether PROGRAM loads LIBRARY's SONAME.
needs() {
  local found=no
  readelf -d "$1" | grep -q "Shared library: \[$2\]" && found=yes
  [ "$found" = "$3" ] || { echo "FAIL: $1 needs $2: $found, not $3"; exit 1; }
}
# restores PROGRAM: the program restores the sample container exactly.
restores() {
  rm -f "$WORK/restored"
  "$1" "$EXAMPLES/Apache-2.0.cnt" "$WORK/restored"
  { head -c 128 "$EXAMPLES/Apache-2.0.cnt"; head -c -1 "$EXAMPLES/Apache-2.0"; } | cmp - "$WORK/restored"
}

# In a sanitizer build, clang links a C program with its sanitizers' C++
# runtime only when asked, and that runtime needs libstdc++ (the
# libraries are C++ inside and instrumented too).
C_LINK_FLAGS=""
if [ -n "$FLAGS" ] && "$CC" --version | grep -q clang; then
  C_LINK_FLAGS="-fsanitize-link-c++-runtime -lstdc++"
fi
cmake -S "$CONSUMER" -B "$WORK/with-cmake" -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$FLAGS $C_LINK_FLAGS" >"$WORK/configure.log"
cmake --build "$WORK/with-cmake" >"$WORK/build.log"

# The C-only project: no C++ compiler is enabled in it.
cmake -S "$CONSUMER/c_only" -B "$WORK/c-only" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_C_COMPILER="$CC" \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS $C_LINK_FLAGS" >"$WORK/c-only-configure.log"
! grep -q CMAKE_CXX_COMPILER "$WORK/c-only/CMakeCache.txt" || { echo "FAIL: the C-only project has C++"; exit 1; }
cmake --build "$WORK/c-only" >"$WORK/c-only-build.log"

# The run needs only the SONAMEs' files.
rm "$PREFIX/lib/libjmextract.so" "$PREFIX/lib/libjmcodec.so"
export LD_LIBRARY_PATH="$PREFIX/lib"
for program in consumer_c consumer_cxx11 consumer_cxx20; do
  needs "$WORK/with-cmake/$program" libjmcodec.so.1 yes
  "$WORK/with-cmake/$program"
done
needs "$WORK/c-only/codec_shared" libjmcodec.so.1 yes
needs "$WORK/c-only/codec_static" libjmcodec.so.1 no
"$WORK/c-only/codec_shared"
"$WORK/c-only/codec_static"
needs "$WORK/c-only/extract_consumer" libjmextract.so.1 yes
restores "$WORK/c-only/extract_consumer"
ln -s libjmextract.so.1 "$PREFIX/lib/libjmextract.so"
ln -s libjmcodec.so.1 "$PREFIX/lib/libjmcodec.so"

# Plain cc and pkg-config: each library with only the flags pkg-config
# prints; the static codec with --static and -static (not in a sanitizer
# build: the sanitizers' runtimes do not link statically).
export PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$CC" -std=c99 -pedantic -Wall -Werror $FLAGS "$CONSUMER/codec_consumer.c" -o "$WORK/pc-c" \
  $(pkg-config --cflags --libs jmcodec) $C_LINK_FLAGS
needs "$WORK/pc-c" libjmcodec.so.1 yes
"$WORK/pc-c"
if [ -z "$FLAGS" ]; then
  # shellcheck disable=SC2046
  "$CC" -static -std=c99 -pedantic -Wall -Werror "$CONSUMER/codec_consumer.c" -o "$WORK/pc-c-static" \
    $(pkg-config --cflags --libs --static jmcodec)
  ! readelf -d "$WORK/pc-c-static" 2>/dev/null | grep -q NEEDED || { echo "FAIL: pc-c-static is not static"; exit 1; }
  "$WORK/pc-c-static"
fi
for standard in 11 20; do
  # shellcheck disable=SC2046,SC2086
  "$CXX" -std=c++$standard -pedantic -Wall -Werror $FLAGS "$CONSUMER/codec_consumer.cpp" \
    -o "$WORK/pc-cxx$standard" $(pkg-config --cflags --libs jmcodec)
  "$WORK/pc-cxx$standard"
done
# shellcheck disable=SC2046,SC2086
"$CC" -std=c99 -pedantic -Wall -Werror $FLAGS "$CONSUMER/extract_consumer.c" -o "$WORK/pc-extract" \
  $(pkg-config --cflags --libs jmextract) $C_LINK_FLAGS
restores "$WORK/pc-extract"

# The Python module as installed finds the libraries of its prefix (not in
# a sanitizer build: the interpreter is not instrumented).
if [ -z "$FLAGS" ] && [ -x /usr/bin/python3 ]; then
  env -u JMEXTRACT_LIBRARY_PATH -u LD_LIBRARY_PATH PYTHONPATH="$PREFIX/lib/python3/dist-packages" \
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$EXAMPLES" <<'PYTHON'
import sys, jmextract
examples = sys.argv[1]
container = open(f"{examples}/Apache-2.0.cnt", "rb").read()
payload = open(f"{examples}/Apache-2.0", "rb").read()
assert jmextract.restore_bytes(container) == container[:128] + payload[:-1]
assert jmextract.decompress(jmextract.compress(payload, "ds"), "ds") == payload
print("python module works from", jmextract.__file__)
PYTHON
fi
echo "installed tree works"
