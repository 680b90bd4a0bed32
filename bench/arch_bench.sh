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
#   bench/arch_bench.sh [--markdown FILE] [CORPUS_DIR] [JMBENCH OPTIONS...]
#
# CORPUS_DIR defaults to build-bench/corpus (made by bench/corpus.sh when
# missing). Builds build-bench, build-bench-i686 and build-bench-win32
# (Release). Prints the machine (lscpu model, cores, load), the commit, and
# each table as jmbench prints it. With --markdown FILE it also writes FILE
# (docs/benchmarks.md): the method, then this run's output as Markdown, so
# that `bench/arch_bench.sh --markdown docs/benchmarks.md` updates it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MARKDOWN=""
if [ "${1:-}" = --markdown ]; then
  MARKDOWN=${2:?--markdown needs a file name}
  shift 2
fi
CORPUS=${1:-build-bench/corpus}
[ $# -gt 0 ] && shift
JOBS=${JM_BENCH_JOBS:-8}
JMBENCH_OPTIONS="$*"

run() {

[ -d "$CORPUS" ] || bench/corpus.sh "$CORPUS"

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DJM_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j"$JOBS" --target jmbench jmextract_bench jmtool >/dev/null
cmake -S . -B build-bench-i686 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i686-linux.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DJM_BUILD_BENCH=ON >/dev/null
cmake --build build-bench-i686 -j"$JOBS" --target jmbench jmextract_bench >/dev/null
cmake -S . -B build-bench-win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DJM_BUILD_BENCH=ON >/dev/null
cmake --build build-bench-win32 -j"$JOBS" --target jmextract jmextract_bench >/dev/null

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "commit: $(git describe --always --dirty 2>/dev/null || echo unknown)"
echo "jmbench options: ${JMBENCH_OPTIONS:-none} (the default is 5 repetitions)"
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
echo "# x86-64 and i686 by turns ($TURNS rounds of JM and libdeflate-6 on the mix, decompress MB/s best)"
echo
echo "| round | build | JmDecode | libdeflate-6 | JmDecode / libdeflate-6 |"
echo "|---:|---|---:|---:|---:|"
for round in $(seq "$TURNS"); do
  for build in x86-64:build-bench i686:build-bench-i686; do
    "${build#*:}/bench/jmbench" "$@" --decompress-only --codecs JM,libdeflate-6 --no-per-file "$CORPUS" |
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
rm -f "$turns"
}

if [ -z "$MARKDOWN" ]; then
  run "$@"
  exit 0
fi

# write_markdown RAW FILE: the method, then the run's output RAW as Markdown.
write_markdown() {
{
  cat <<'METHOD'
# Benchmarks

Written by `bench/arch_bench.sh --markdown docs/benchmarks.md`, which builds
what it measures and runs every table below in one session; rerun it in the
commit that changes what these figures measure. Only ratios within one run
say much: the machine is shared, and its other work moves single figures
by several percent.

## Method

- **Corpus** (`bench/corpus.sh`, from Debian packages that no one here
  wrote): nine 32-bit PE DLLs of `wine32:i386`, the licence texts of
  `base-files`, the `cmake` executable (x86-64 ELF) and the `wamerican` word
  list, about 20.9 MB in all (the *mix*), and three synthetic worst cases:
  random bytes, zeros, and bytes whose two-byte hash keys collide while
  matches stay about 6 bytes long. It prints a sha256 of the whole.
- **Codecs** (`bench/jmbench`, every codec on every file in one process, each
  file in one call): JM and DS are the greedy encoders and the decoders;
  JM-best and DS-best the cheapest-path parse with the same decoders;
  JM-resume and JM-stream the JM stream through the resumable decoder
  (1 MiB windows) and the public streaming decoder (64 KiB pieces);
  zlib-N the zlib format at level N, zlib-raw4k-9 raw deflate with a 4 KiB
  window, libdeflate-N raw deflate, lz4 and lz4hc-9 the lz4 block format,
  zstd-N zstd frames. The codecs take turns on each file, one repetition at
  a time; best and median of the repetitions; every round trip is compared
  with the source.
- **Units**: MB/s are 10^6 bytes of uncompressed data per second; ratio is
  uncompressed / compressed.
- **Builds**: x86-64 and i686 (`-m32 -msse2`, not position-independent, the
  DLL's code), each against the peers built for its own architecture
  (Debian's amd64 and i386 packages). The two tables are runs one after the
  other; the short table *by turns* runs JM and libdeflate-6 on both builds
  alternately, for the ratio of the builds, timing decompression alone
  (`jmbench --decompress-only`: the two decoders take turns with no
  compression between them).
- **Extraction** (`bench/extract_bench.sh`): the mix packed into one
  container, `GetUncompressedData` against `JmDecode` plus one write, 20 runs;
  peak resident memory with GNU time; 1, 2, 4 and 8 threads at once, each on
  its own copy; the same through the 32-bit DLL under Wine and the native
  i686 build.
- jmtool's own speed and memory on files and pipes are in
  [stream-benchmarks.md](stream-benchmarks.md), written by
  `bench/stream_bench.sh --markdown`.

## This run

METHOD
  # jmbench's headings go one level down; lines of text in a row keep their
  # breaks (a trailing backslash); tables and headings stand apart.
  awk '
    function out(line) { if (have) print pending; pending = line; have = 1 }
    { sub(/\r$/, "") }
    /^[ \t]*$/ { out(""); kind = "blank"; next }
    /^#/ { out(""); out("#" $0); out(""); kind = "blank"; next }
    /^\|/ { if (kind == "text") out(""); out($0); kind = "table"; next }
    { if (kind == "text") pending = pending "\\"; else if (kind == "table") out(""); out($0); kind = "text" }
    END { if (have) print pending }' "$1" | cat -s
} > "$2"
}

raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
run "$@" | tee "$raw"
write_markdown "$raw" "$MARKDOWN"
echo "wrote $MARKDOWN"
