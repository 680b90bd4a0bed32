#!/usr/bin/env bash
# Restoring containers of 20 MiB, 400 MiB and 1.5 GiB images (the corpus's
# mix, repeated) with two builds of the library, in one run: the time of
# GetUncompressedData of both builds loaded side by side and called by turns
# (jmextract_bench versus), and the peak memory and time of one call of each
# (GNU time -v natively; the process's peak working set under Wine, where
# GNU time would measure Wine's own processes too). With Windows builds, the
# same through the 32-bit DLLs under Wine. A call that fails is reported
# with its code.
#
#   bench/extract_bench_sizes.sh BEFORE_BUILD AFTER_BUILD [BEFORE_WIN32 AFTER_WIN32] [CORPUS_DIR] [WORK_DIR]
#
# The BUILD folders are native Release builds (libjmextract.so,
# bench/jmextract_bench; AFTER_BUILD's jmtool packs the containers); the
# WIN32 folders Release builds with cmake/mingw-i686.cmake (jmextract.dll,
# bench/jmextract_bench.exe); "" skips them. CORPUS_DIR defaults to
# build-bench/corpus (bench/corpus.sh). WORK_DIR (default
# AFTER_BUILD/extract-sizes) holds one container and its outputs at a time,
# about 5 GB at the largest, and is emptied at the end.
set -euo pipefail
BEFORE=${1:?usage: bench/extract_bench_sizes.sh BEFORE_BUILD AFTER_BUILD [BEFORE_WIN32 AFTER_WIN32] [CORPUS] [WORK]}
AFTER=${2:?}
BEFORE_WIN32=${3:-}
AFTER_WIN32=${4:-}
CORPUS=${5:-build-bench/corpus}
WORK=${6:-$AFTER/extract-sizes}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
GNU_TIME=/usr/bin/time
JMTOOL=$AFTER/tools/jmtool
[ -x "$JMTOOL" ] || JMTOOL=$AFTER/jmtool
for f in "$JMTOOL" "$BEFORE/bench/jmextract_bench" "$AFTER/bench/jmextract_bench" "$GNU_TIME"; do
  [ -x "$f" ] || { echo "extract_bench_sizes.sh: $f is missing" >&2; exit 1; }
done
[ -d "$CORPUS" ] || { echo "extract_bench_sizes.sh: no corpus in $CORPUS (run bench/corpus.sh)" >&2; exit 1; }
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
trap 'rm -f "$WORK"/*.bin "$WORK"/*.jm "$WORK"/mix.corpus' EXIT
wine=no
if [ -n "$BEFORE_WIN32" ] && [ -n "$AFTER_WIN32" ]; then
  wine=yes
  cp "$BEFORE_WIN32/jmextract.dll" "$WORK/jmextract-before.dll"
  cp "$AFTER_WIN32/jmextract.dll" "$WORK/jmextract-after.dll"
  cp "$AFTER_WIN32/bench/jmextract_bench.exe" "$WORK/"
fi
wine_bench() { (cd "$WORK" && "$ROOT/tests/win32/wine-run.sh" "$WORK/wineprefix" jmextract_bench.exe "$@") 2>&1 | tr -d '\r' | grep -v '^wine:'; }

# `native_one BUILD`: "peak KiB, seconds" of one call through BUILD's bench.
native_one() {
  local report
  report=$("$GNU_TIME" -f 'peak=%M elapsed=%e status=%x' "$1/bench/jmextract_bench" extract "$WORK/c.jm" \
    "$WORK/one.bin" 2>&1 >/dev/null | tail -n 1)
  echo "$report"
}
# `wine_one NAME`: the same through jmextract-NAME.dll under Wine.
wine_one() {
  local start end line
  start=$(date +%s.%N)
  line=$(JMEXTRACT_DLL=jmextract-$1.dll wine_bench extract c.jm one.bin; echo "status=$?")
  end=$(date +%s.%N)
  echo "$(echo "$line" | tr '\n' ' ') (wall with Wine's start $(awk "BEGIN {printf \"%.2f\", $end - $start}") s)"
}

mix=$WORK/mix.corpus
( cd "$CORPUS" && LC_ALL=C ls | grep -v -e '^synthetic-' -e '^SHA256SUMS$' | xargs cat ) >"$mix"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for mib in 20 400 1536; do
  payload=$WORK/payload.bin
  size=$((mib * 1024 * 1024))
  : >"$payload"
  while [ "$(stat -c %s "$payload")" -lt $size ]; do cat "$mix" >>"$payload"; done
  truncate -s $size "$payload"
  "$JMTOOL" pack -f -q "$payload" "$WORK/c.jm"
  rm -f "$payload"
  reps=$(( mib <= 20 ? 20 : mib <= 400 ? 4 : 2 ))
  echo
  echo "== image of $mib MiB, container $(stat -c %s "$WORK/c.jm") bytes"
  echo "native, one call: before $(native_one "$BEFORE"); after $(native_one "$AFTER")"
  "$AFTER/bench/jmextract_bench" versus "$WORK/c.jm" "$WORK" $reps "$BEFORE/libjmextract.so" "$AFTER/libjmextract.so" ||
    echo "native versus failed"
  if [ $wine = yes ]; then
    echo "DLL under Wine, one call: before $(wine_one before); after $(wine_one after)"
    wine_bench versus c.jm . $reps jmextract-before.dll jmextract-after.dll || echo "Wine versus failed"
  fi
  rm -f "$WORK"/*.bin "$WORK/c.jm"
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
