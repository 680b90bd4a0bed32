#!/usr/bin/env bash
# Both benchmark tables in one session: jmbench built for x86-64 and for
# i686 (cmake/i686-linux.cmake: -m32 -msse2, not position-independent, the
# :i386 packages of zlib, libdeflate, lz4 and zstd), run one after the
# other on the same corpus, each against the peers of its own architecture;
# then JM and libdeflate-6 alone with the two builds taking turns
# (JM_BENCH_TURNS rounds, default 3), for the ratio of the builds; then the
# extraction figures (bench/extract_bench.sh) natively, through the
# 32-bit DLL under Wine, and through the native i686 build.
#
#   bench/arch_bench.sh [CORPUS_DIR] [JMBENCH OPTIONS...]
#
# CORPUS_DIR defaults to build-bench/corpus (made by bench/corpus.sh when
# missing). Builds build-bench, build-bench-i686 and build-bench-win32
# (Release). Prints the machine (lscpu model, cores, load), the commit, and
# each table as jmbench prints it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
CORPUS=${1:-build-bench/corpus}
[ $# -gt 0 ] && shift
JOBS=${JM_BENCH_JOBS:-8}

[ -d "$CORPUS" ] || bench/corpus.sh "$CORPUS"

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$JOBS" --target jmbench jmextract_bench jmtool >/dev/null
cmake -S . -B build-bench-i686 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i686-linux.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench-i686 -j"$JOBS" --target jmbench jmextract_bench >/dev/null
cmake -S . -B build-bench-win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench-win32 -j"$JOBS" --target jmextract jmextract_bench >/dev/null

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo

echo "# x86-64"
build-bench/bench/jmbench "$@" "$CORPUS"
echo
echo "load after the x86-64 run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "# i686"
build-bench-i686/bench/jmbench "$@" "$CORPUS"
echo
echo "load after the i686 run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# The tables above are two runs one after the other, so a slow spell of the
# host between them moves the ratio of the two builds. These short runs let
# the builds take turns, so that such a spell falls on both.
TURNS=${JM_BENCH_TURNS:-3}
turns=$(mktemp)
trap 'rm -f "$turns"' EXIT
echo "# x86-64 and i686 by turns ($TURNS rounds of JM and libdeflate-6 on the mix, decompress MB/s best)"
echo
echo "| round | build | JmDecode | libdeflate-6 | JmDecode / libdeflate-6 |"
echo "|---:|---|---:|---:|---:|"
for round in $(seq "$TURNS"); do
  for build in x86-64:build-bench i686:build-bench-i686; do
    "${build#*:}/bench/jmbench" "$@" --codecs JM,libdeflate-6 --no-per-file "$CORPUS" |
      awk -F'|' -v round="$round" -v build="${build%%:*}" '
        /^\| mix \| JM \|/ { jm = $7 }
        /^\| mix \| libdeflate-6 \|/ { ld = $7 }
        END { printf "| %d | %s | %.1f | %.1f | %.3f |\n", round, build, jm, ld, jm / ld }'
  done
done | tee "$turns"
awk -F'|' '
  { b = $3; gsub(/ /, "", b); jm[b] += $4; ld[b] += $5 }
  END { printf "\nsummed: JmDecode / libdeflate-6 x86-64 %.3f, i686 %.3f; i686 JmDecode %.3fx slower than x86-64\n",
               jm["x86-64"] / ld["x86-64"], jm["i686"] / ld["i686"], jm["x86-64"] / jm["i686"] }' "$turns"
echo
echo "# extraction"
bench/extract_bench.sh build-bench "$CORPUS" build-bench/extract-bench build-bench-win32 build-bench-i686
