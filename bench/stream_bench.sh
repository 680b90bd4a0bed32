#!/usr/bin/env bash
# jmtool's streaming figures in one run: MB/s (of the uncompressed size) and
# peak memory (GNU time's maximum resident set) of compress, decompress,
# pack and unpack at 1, 8 and all threads, from a file to a file and
# through pipes, beside zstd -1, zstd -3 -T0 and lz4 -1 on the same data.
# Every command runs ROUNDS times, all commands taking turns in each round,
# and the fastest round of each is shown, so that the figures of one run
# come from the same stretch of time on a shared machine. The page cache is
# warmed first; outputs go to WORK_DIR (pipes to /dev/null after the tool).
#
#   bench/stream_bench.sh [--markdown FILE] BUILD_DIR [WORK_DIR] [SIZE_MB] [ROUNDS]
#
# With --markdown FILE it also writes FILE: the method, the run's table and
# the speed ratios that matter (compress on every core against lz4 -1, on 8
# threads against 1), so that `bench/stream_bench.sh --markdown
# docs/stream-benchmarks.md build` refills that document.
#
# BUILD_DIR holds tools/jmtool (a native Release build). The data is SIZE_MB
# (default 400) megabytes of real files: the tar stream of /usr/lib,
# /usr/share and /usr/bin of this system, sorted by name, cut to length;
# its sha256 is printed so that two runs can be compared. The zstd and lz4
# programs are installed by cmake/deps.sh when missing.
set -euo pipefail

MARKDOWN=
if [ "${1:-}" = --markdown ]; then
  MARKDOWN=$(realpath -m "${2:?--markdown needs a file name}")
  shift 2
fi
BUILD=${1:?usage: bench/stream_bench.sh [--markdown FILE] BUILD_DIR [WORK_DIR] [SIZE_MB] [ROUNDS]}
WORK=${2:-$BUILD/stream-bench}
SIZE_MB=${3:-400}
ROUNDS=${4:-3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JMTOOL=$(realpath "$BUILD/tools/jmtool")
TIME=/usr/bin/time

if ! command -v zstd >/dev/null || ! command -v lz4 >/dev/null || [ ! -x $TIME ]; then
  . "$ROOT/cmake/deps.sh"
  install_deps
fi

mkdir -p "$WORK"
cd "$WORK"
DATA=data.bin
BYTES=$((SIZE_MB * 1000 * 1000))
if [ ! -f $DATA ] || [ "$(stat -c %s $DATA)" -ne $BYTES ]; then
  tar cf - --sort=name /usr/lib /usr/share /usr/bin 2>/dev/null | head -c $BYTES >$DATA || true
fi
[ "$(stat -c %s $DATA)" -eq $BYTES ] || { echo "could not make $BYTES bytes of data" >&2; exit 1; }
ALL=$(nproc)

# The compressed inputs of the decompressing commands.
"$JMTOOL" compress -f -q -T 0 $DATA data.jm
"$JMTOOL" pack -f -q -T 0 $DATA data.cnt
zstd -q -f -1 $DATA -o data.zst
lz4 -q -f -1 $DATA data.lz4
cat $DATA data.jm data.cnt data.zst data.lz4 >/dev/null

# name|command (file to file)|input::command (from a pipe, to a pipe)
J=$JMTOOL
COMMANDS=(
  "compress -T 1|$J compress -q -f -T 1 $DATA out.jm|$DATA::$J compress -q -T 1 - -"
  "compress -T 8|$J compress -q -f -T 8 $DATA out.jm|$DATA::$J compress -q -T 8 - -"
  "compress -T $ALL|$J compress -q -f -T 0 $DATA out.jm|$DATA::$J compress -q -T 0 - -"
  "decompress|$J decompress -q -f data.jm out.bin|data.jm::$J decompress -q - -"
  "pack -T 1|$J pack -q -f -T 1 $DATA out.cnt|$DATA::$J pack -q -T 1 - -"
  "pack -T 8|$J pack -q -f -T 8 $DATA out.cnt|$DATA::$J pack -q -T 8 - -"
  "pack -T $ALL|$J pack -q -f -T 0 $DATA out.cnt|$DATA::$J pack -q -T 0 - -"
  "unpack|$J unpack -q -f data.cnt out.bin|data.cnt::$J unpack -q - -"
  "zstd -1|zstd -q -f -1 $DATA -o out.zst|$DATA::zstd -q -1 -c"
  "zstd -3 -T0|zstd -q -f -3 -T0 $DATA -o out.zst|$DATA::zstd -q -3 -T0 -c"
  "zstd -d (of -1)|zstd -q -f -d data.zst -o out.bin|data.zst::zstd -q -d -c"
  "lz4 -1|lz4 -q -f -1 $DATA out.lz4|$DATA::lz4 -q -1 -c"
  "lz4 -d|lz4 -q -f -d data.lz4 out.bin|data.lz4::lz4 -q -d -c"
)

declare -A best_time best_mem
run_one() {  # key, shell command: records the fastest time and its peak memory
  local key=$1 cmd=$2
  # GNU time's peak is the largest of the shell's and its children's.
  $TIME -f "%e %M" -o time.txt sh -c "$cmd >/dev/null" 2>/dev/null || {
    echo "failed: $cmd" >&2
    exit 1
  }
  read -r t m <time.txt
  if [ -z "${best_time[$key]:-}" ] || [ "$(echo "$t < ${best_time[$key]}" | bc)" -eq 1 ]; then
    best_time[$key]=$t
  fi
  if [ -z "${best_mem[$key]:-}" ] || [ "$m" -gt "${best_mem[$key]}" ]; then best_mem[$key]=$m; fi
}

for round in $(seq 1 "$ROUNDS"); do
  for entry in "${COMMANDS[@]}"; do
    IFS='|' read -r name file pipe <<<"$entry"
    run_one "$name|file" "$file"
    run_one "$name|pipe" "cat ${pipe%%::*} | ${pipe#*::} | cat"
  done
  echo "round $round of $ROUNDS done" >&2
done

report() {
  echo "stream_bench: $SIZE_MB MB of real files (sha256 $(sha256sum $DATA | cut -c1-16)), $ALL cores,"
  echo "fastest of $ROUNDS rounds by turns; MB/s of the uncompressed size; peak memory in MiB"
  echo "sizes: jm $(stat -c %s data.jm), container $(stat -c %s data.cnt), zstd -1 $(stat -c %s data.zst), lz4 -1 $(stat -c %s data.lz4) bytes"
  printf '%-18s %10s %10s %10s %10s\n' command "file MB/s" "file MiB" "pipe MB/s" "pipe MiB"
  for entry in "${COMMANDS[@]}"; do
    IFS='|' read -r name _ _ <<<"$entry"
    printf '%-18s' "$name"
    for mode in file pipe; do
      t=${best_time[$name|$mode]}
      printf ' %10s %10s' "$(echo "scale=1; $SIZE_MB / $t" | bc)" "$((best_mem[$name|$mode] / 1024))"
    done
    printf '\n'
  done
}

# ratio A B MODE: how many times faster A ran than B (fastest rounds).
ratio() { echo "scale=2; ${best_time[$2|$3]} / ${best_time[$1|$3]}" | bc; }

report
ratios="compress -T $ALL against lz4 -1: $(ratio "compress -T $ALL" "lz4 -1" file)x from a file, \
$(ratio "compress -T $ALL" "lz4 -1" pipe)x through pipes; compress -T 8 against -T 1: \
$(ratio "compress -T 8" "compress -T 1" file)x from a file, $(ratio "compress -T 8" "compress -T 1" pipe)x through pipes"
echo "$ratios"

if [ -n "$MARKDOWN" ]; then
  commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
  {
    cat <<'METHOD'
# jmtool's streaming benchmarks

Written by `bench/stream_bench.sh --markdown docs/stream-benchmarks.md BUILD`
(BUILD: a native Release build), which runs every command below in one
session; rerun it in the commit that changes what these figures measure.
Only ratios within one run say much: the machine is shared.

## Method

- **Data**: the tar stream of `/usr/lib`, `/usr/share` and `/usr/bin` of
  the machine, sorted by name and cut to length; its sha256 is printed so
  that two runs can be compared.
- **Commands**: jmtool's compress (1, 8 and all threads), decompress, pack
  (1, 8 and all threads) and unpack, beside `zstd -1`, `zstd -3 -T0` and
  `lz4 -1` and their decompressors, from a file to a file and through pipes
  (`cat IN | tool | cat`). The page cache is warm.
- **Figures**: every command runs once a round, all commands taking turns;
  the fastest round is shown. MB/s are 10^6 bytes of uncompressed data per
  second, whole process (GNU time's elapsed time); memory is GNU time's
  peak resident set.

## This run

METHOD
    echo "At commit $commit, $(date -u +%Y-%m-%d), $(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -1))."
    echo
    echo "| command | file MB/s | file peak MiB | pipe MB/s | pipe peak MiB |"
    echo "|---|---|---|---|---|"
    for entry in "${COMMANDS[@]}"; do
      IFS='|' read -r name _ _ <<<"$entry"
      line="| $name |"
      for mode in file pipe; do
        t=${best_time[$name|$mode]}
        line="$line $(echo "scale=1; $SIZE_MB / $t" | bc) | $((best_mem[$name|$mode] / 1024)) |"
      done
      echo "$line"
    done
    echo
    echo "$SIZE_MB MB (sha256 $(sha256sum $DATA | cut -c1-16)), fastest of $ROUNDS rounds. Sizes: jm $(stat -c %s data.jm), container $(stat -c %s data.cnt), zstd -1 $(stat -c %s data.zst), lz4 -1 $(stat -c %s data.lz4) bytes."
    echo
    echo "$ratios."
  } >"$MARKDOWN"
fi
rm -f out.jm out.bin out.cnt out.zst out.lz4 time.txt
