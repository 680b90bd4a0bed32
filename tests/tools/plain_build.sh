#!/usr/bin/env bash
# A plain build as on a machine with a compiler and CMake alone: every
# library under /usr and /usr/local is hidden from CMake's find commands
# (and the GoogleTest sources with them), then
#   - a plain configure leaves the tests and benchmarks out and says so,
#   - the default target builds, and jmtool packs and unpacks a file,
#   - asking for the tests or the benchmarks there is an error, not a
#     silent build without them.
#
#   plain_build.sh SOURCE WORK
set -euo pipefail
SOURCE=$(realpath "$1")
WORK=$2
rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
HIDE=("-DCMAKE_IGNORE_PREFIX_PATH=/usr;/usr/local;/" "-DJM_GTEST_SOURCE_DIR=$WORK/none")
fail() {
  echo "FAIL: $*"
  exit 1
}

cmake -S "$SOURCE" -B "$WORK/plain" "${HIDE[@]}" >"$WORK/configure.log" 2>&1 ||
  fail "a plain configure failed: $(tail -20 "$WORK/configure.log")"
grep -q "jmextract: tests OFF, benchmarks OFF" "$WORK/configure.log" ||
  fail "the configure does not say that it leaves the tests and benchmarks out"
cmake --build "$WORK/plain" -j"${JM_PLAIN_JOBS:-4}" >"$WORK/build.log" 2>&1 ||
  fail "a plain build failed: $(grep -m5 -i error "$WORK/build.log")"

jmtool=$WORK/plain/tools/jmtool
"$jmtool" pack -q "$SOURCE/examples/Apache-2.0" "$WORK/text.cnt"
"$jmtool" unpack -q "$WORK/text.cnt" "$WORK/text"
cmp -s "$WORK/text" "$SOURCE/examples/Apache-2.0" || fail "jmtool of the plain build: pack then unpack"

for part in TESTS BENCH; do
  if cmake -S "$SOURCE" -B "$WORK/asked-$part" "${HIDE[@]}" "-DJM_BUILD_$part=ON" >"$WORK/asked-$part.log" 2>&1; then
    fail "-DJM_BUILD_$part=ON without its libraries configured"
  fi
done
echo "plain build: ok (tests and benchmarks left out, jmtool works, asking for them fails)"
