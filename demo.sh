#!/usr/bin/env bash
# The main job, shown end to end: restores the sample container in examples/
# twice, natively with `jmtool restore` and through the real 32-bit DLL under
# Wine (a tiny host program calls GetUncompressedData), compares the two
# outputs with each other and with the sample's own text, shows `jmtool unpack`
# giving the text back, and says what it did. Installs what is missing and
# builds what it needs (build/ and build-win32/, configured as test.sh
# configures them). Exits non-zero if anything differs.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

. "$ROOT/cmake/deps.sh"
install_deps

say() { printf 'demo: %s\n' "$*"; }

say "building jmtool (native, build/) and the DLL with its Wine host (build-win32/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$JOBS" --target jmtool >/dev/null
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DJM_BUILD_TESTS=ON --no-warn-unused-cli >/dev/null
cmake --build build-win32 -j"$JOBS" --target jmextract jmhost jmtool >/dev/null

JMTOOL=$ROOT/build/tools/jmtool
DLL=$ROOT/build-win32/jmextract.dll
HOST=$ROOT/build-win32/tests/win32/jmhost.exe
WINE_RUN=$ROOT/tests/win32/wine-run.sh
WINEPREFIX_DIR=$ROOT/build-win32/wineprefix
SAMPLE=$ROOT/examples/Apache-2.0.cnt
TEXT=$ROOT/examples/Apache-2.0
OUT=$ROOT/build/demo
rm -rf "$OUT"
mkdir -p "$OUT"

echo
say "the sample: examples/Apache-2.0.cnt, made by 'jmtool pack Apache-2.0 Apache-2.0.cnt'"
say "from the Apache License 2.0 text ($(stat -c %s "$TEXT") bytes); 'jmtool info' says:"
"$JMTOOL" info examples/Apache-2.0.cnt | sed 's/^/    /'

echo
say "1. native: jmtool restore examples/Apache-2.0.cnt build/demo/native.out"
say "   (restore writes what GetUncompressedData writes; unpack gives back the text)"
"$JMTOOL" restore "$SAMPLE" "$OUT/native.out"
say "   wrote $(stat -c %s "$OUT/native.out") bytes"

echo
say "2. Windows: jmhost.exe loads build-win32/jmextract.dll under Wine and calls"
say "   GetUncompressedData(\"examples/Apache-2.0.cnt\", \"build/demo/wine.out\")"
[ -d "$WINEPREFIX_DIR" ] || say "   (first use of the Wine prefix in build-win32/: setting it up takes a minute)"
HOST_SAYS=$(sh "$WINE_RUN" "$WINEPREFIX_DIR" "$HOST" run "$DLL" "$SAMPLE" "$OUT/wine.out" \
  2>"$OUT/wine.log" | tr -d '\r') || { cat "$OUT/wine.log"; say "FAILED: Wine did not run the host"; exit 1; }
say "   the host reports: $HOST_SAYS"
case "$HOST_SAYS" in
  *"result=0 box=none"*) ;;
  *) cat "$OUT/wine.log"; say "FAILED: the DLL did not restore the sample"; exit 1 ;;
esac
say "   wrote $(stat -c %s "$OUT/wine.out") bytes"

echo
if ! cmp "$OUT/native.out" "$OUT/wine.out"; then
  say "FAILED: the native and the Windows outputs differ"
  exit 1
fi
say "the two outputs are identical ($(stat -c %s "$OUT/native.out") bytes)"

# What the output is: the 128-byte header (all zeros here, bytes 122-125
# always zero) followed by the payload less its last byte.
n=$(stat -c %s "$TEXT")
if ! cmp -s <(head -c 128 "$OUT/native.out") <(head -c 128 /dev/zero) ||
   ! cmp -s <(tail -c +129 "$OUT/native.out") <(head -c $((n - 1)) "$TEXT"); then
  say "FAILED: the output is not the header followed by the text less its last byte"
  exit 1
fi
say "and they are what the DLL promises: the 128-byte header, then the license text"
say "less its last byte (128 + $n - 1 = $((128 + n - 1)) bytes)"

echo
say "3. jmtool unpack examples/Apache-2.0.cnt build/demo/Apache-2.0 gives back what was packed"
"$JMTOOL" unpack "$SAMPLE" "$OUT/Apache-2.0"
if ! cmp "$OUT/Apache-2.0" "$TEXT"; then
  say "FAILED: unpack did not give back the license text"
  exit 1
fi
say "   the license text, all $n bytes"
say "outputs kept in build/demo/"
