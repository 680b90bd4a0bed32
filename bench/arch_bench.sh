#!/usr/bin/env bash
# Both benchmark tables in one session: jmbench built for x86-64 and for
# i686 (cmake/i686-linux.cmake: -m32 -msse2, not position-independent, the
# :i386 packages of zlib, libdeflate, lz4 and zstd), run one after the
# other on the same corpus, each against the peers of its own architecture;
# then the extraction figures (bench/extract_bench.sh) natively, through the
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
echo "# extraction"
bench/extract_bench.sh build-bench "$CORPUS" build-bench/extract-bench build-bench-win32 build-bench-i686
