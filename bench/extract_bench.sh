#!/usr/bin/env bash
# The extraction figure: packs the real files of the corpus (the mix of
# jmbench, about 20 MB) into one container with jmtool, times
# GetUncompressedData of libjmextract.so against JmDecode of the same stream
# plus one write, and measures the peak memory of one extraction with GNU
# time's -v against the restored image plus the mapped file plus 2 MiB, and
# the decoding and extraction throughput of 1, 2, 4 and 8 threads at once. With
# a Windows build as well, times the same through the 32-bit jmextract.dll
# under Wine (which runs the i686 code natively), and with a native i686
# build too, that build's JmDecode and libjmextract.so beside it: the same
# code as the DLL's, without Wine.
#
#   bench/extract_bench.sh BUILD_DIR [CORPUS_DIR] [WORK_DIR] [WIN32_BUILD_DIR] [I686_BUILD_DIR]
#
# BUILD_DIR holds jmtool and bench/jmextract_bench (a native Release build);
# CORPUS_DIR defaults to build-bench/corpus (made by bench/corpus.sh);
# WORK_DIR (default BUILD_DIR/extract-bench) receives the container, the
# outputs and the private Wine prefix; WIN32_BUILD_DIR holds jmextract.dll
# and bench/jmextract_bench.exe (a Release build with cmake/mingw-i686.cmake);
# I686_BUILD_DIR holds bench/jmextract_bench of a native Release build with
# cmake/i686-linux.cmake. Either may be given as "" to skip it.
set -euo pipefail

BUILD=${1:?usage: bench/extract_bench.sh BUILD_DIR [CORPUS_DIR] [WORK_DIR] [WIN32_BUILD_DIR] [I686_BUILD_DIR]}
CORPUS=${2:-build-bench/corpus}
WORK=${3:-$BUILD/extract-bench}
WIN32_BUILD=${4:-}
I686_BUILD=${5:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JMTOOL=$BUILD/tools/jmtool
[ -x "$JMTOOL" ] || JMTOOL=$BUILD/jmtool
BENCH=$BUILD/bench/jmextract_bench
GNU_TIME=/usr/bin/time
for f in "$JMTOOL" "$BENCH" "$GNU_TIME"; do
  [ -x "$f" ] || { echo "extract_bench.sh: $f is missing" >&2; exit 1; }
done
[ -d "$CORPUS" ] || { echo "extract_bench.sh: no corpus in $CORPUS (run bench/corpus.sh)" >&2; exit 1; }

mkdir -p "$WORK"
# The payload: the corpus files that are not synthetic, in name order.
payload=$WORK/payload.bin
( cd "$CORPUS" && LC_ALL=C ls | grep -v -e '^synthetic-' -e '^SHA256SUMS$' | xargs cat ) >"$payload"
container=$WORK/container.jm
"$JMTOOL" pack -f -q "$payload" "$container"

payload_size=$(stat -c %s "$payload")
container_size=$(stat -c %s "$container")
image_size=$((128 + payload_size))
echo "payload $payload_size bytes, container $container_size bytes, restored image $image_size bytes"
echo

"$BENCH" time "$container" "$WORK" 20
echo

# Scaling: 1, 2, 4 and 8 threads at once, each on its own copy. The figures
# need that many free cores: the load is printed before and after.
echo "threads at once; load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$BENCH" scale "$container" "$WORK" 5
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# Peak resident set of one run, in KiB.
peak() {
  "$GNU_TIME" -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
idle=$(peak "$BENCH" idle)
extract=$(peak "$BENCH" extract "$container" "$WORK/extracted.bin")
decode=$(peak "$BENCH" decode "$container" "$WORK/decoded.bin")
whole=$(( (image_size + container_size) / 1024 ))
echo "| peak resident memory (GNU time -v) | KiB |"
echo "|---|---:|"
echo "| the benchmark process doing nothing | $idle |"
echo "| one GetUncompressedData | $extract |"
echo "| one read + JmDecode + write (file read into memory) | $decode |"
echo "| the restored image and the container, for scale | $whole |"
echo
echo "GetUncompressedData peak over the idle process: $(( extract - idle )) KiB"

if [ -n "$WIN32_BUILD" ]; then
  echo
  echo "32-bit jmextract.dll under Wine, the same container:"
  cp "$WIN32_BUILD/jmextract.dll" "$WIN32_BUILD/bench/jmextract_bench.exe" "$WORK/"
  ( cd "$WORK" && "$ROOT/tests/win32/wine-run.sh" "$PWD/wineprefix" jmextract_bench.exe time container.jm . 20 ) 2>&1 |
    grep -v '^wine:'
fi

if [ -n "$I686_BUILD" ]; then
  echo
  echo "native i686 build (the DLL's code, not under Wine), the same container:"
  "$I686_BUILD/bench/jmextract_bench" time "$container" "$WORK" 20
fi
