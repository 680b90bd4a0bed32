#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address + undefined sanitizers) in
# build-fuzz/ and runs each for SECONDS (default 60) on a fresh copy of its
# seed corpus, all targets at once, after replaying the crash inputs kept
# under fuzz/regressions/<target>/. Prints executions and the outcome per
# target and exits non-zero on any finding; a new crash input is copied to
# fuzz/regressions/<target>/ to be kept.
#
#   fuzz/run.sh [SECONDS]   build, replay the regressions, fuzz
#   fuzz/run.sh --seeds     build and rewrite the seed corpora in fuzz/corpus/
#
# Environment: JM_FUZZ_BUILD_DIR (default build-fuzz), JM_FUZZ_JOBS (libFuzzer
# processes per target, default 1), JM_FUZZ_WORK (where the corpus copies,
# logs and artifacts go, default BUILD/work), JM_FUZZ_ONLY (the targets to
# run, e.g. "fuzz_decode fuzz_container"; default all), JM_FUZZ_CMAKE_ARGS (more
# configure arguments, e.g. the i686 toolchain file).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${JM_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
JOBS=${JM_FUZZ_JOBS:-1}
WORK=${JM_FUZZ_WORK:-$BUILD/work}

# Target name and the longest input given to it.
TARGETS=(fuzz_decode:8192 fuzz_roundtrip:20000 fuzz_container:16384 fuzz_stream_encode:20000 fuzz_stream_decode:8192)

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJM_SANITIZE=address,undefined,fuzzer-no-link -DJM_BUILD_FUZZ=ON \
  -DJM_BUILD_TESTS=OFF -DJM_BUILD_BENCH=OFF ${JM_FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_all >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ "${1:-}" = "--seeds" ]; then
  for t in "${TARGETS[@]}"; do
    name=${t%%:*}
    rm -rf "fuzz/corpus/${name#fuzz_}"
    mkdir -p "fuzz/corpus/${name#fuzz_}"
  done
  "$BUILD/fuzz/fuzz_make_seeds" fuzz/corpus
  du -sb fuzz/corpus/*
  exit 0
fi
SECONDS_PER_TARGET=${1:-60}

present=()
for t in "${TARGETS[@]}"; do
  case " ${JM_FUZZ_ONLY:-${t%%:*}} " in *" ${t%%:*} "*) ;; *) continue ;; esac
  [ -x "$BUILD/fuzz/${t%%:*}" ] && present+=("$t")
done

# Regression inputs first: each must now pass.
mkdir -p "$WORK"
failed=0
for t in "${present[@]}"; do
  name=${t%%:*}
  dir=fuzz/regressions/${name#fuzz_}
  [ -d "$dir" ] || continue
  files=("$dir"/*)
  [ -e "${files[0]}" ] || continue
  if "$BUILD/fuzz/$name" -timeout=5 -rss_limit_mb=2048 "${files[@]}" >"$WORK/replay-$name.log" 2>&1; then
    echo "$name: ${#files[@]} regression inputs pass"
  else
    echo "$name: a regression input fails; log: $WORK/replay-$name.log"
    failed=1
  fi
done

# The fuzz runs, all targets side by side.
pids=()
for t in "${present[@]}"; do
  name=${t%%:*}
  maxlen=${t#*:}
  w=$WORK/$name
  rm -rf "$w"
  mkdir -p "$w/corpus" "$w/artifacts"
  cp fuzz/corpus/"${name#fuzz_}"/* "$w/corpus/"
  args=(-max_total_time="$SECONDS_PER_TARGET" -timeout=5 -rss_limit_mb=2048 -max_len="$maxlen"
        -print_final_stats=1 -artifact_prefix="$w/artifacts/")
  if [ "$JOBS" -gt 1 ]; then
    args+=(-fork="$JOBS" -ignore_crashes=0)
  fi
  ( cd "$w" && rc=0 && "$BUILD/fuzz/$name" "${args[@]}" corpus >log 2>&1 || rc=$?; echo "$rc" >rc ) &
  pids+=($!)
done

i=0
for t in "${present[@]}"; do
  name=${t%%:*}
  w=$WORK/$name
  wait "${pids[$i]}" || true
  i=$((i + 1))
  rc=$(cat "$w/rc" 2>/dev/null || echo 1)
  # Executions: the final statistics, else the last status line.
  execs=$( (grep -o 'stat::number_of_executed_units: [0-9]*' "$w/log" || true) | awk '{s += $2} END {print s + 0}')
  if [ "$execs" -eq 0 ]; then
    execs=$( (grep -oE '^#[0-9]+' "$w/log" || true) | tail -1 | tr -d '#')
  fi
  cov=$( (grep -oE 'cov: [0-9]+ ft: [0-9]+' "$w/log" || true) | tail -1)
  units=$(find "$w/corpus" -type f | wc -l)
  seeds=$(find fuzz/corpus/"${name#fuzz_}" -type f | wc -l)
  found=$(find "$w/artifacts" -type f | wc -l)
  if [ "$rc" -eq 0 ] && [ "$found" -eq 0 ]; then
    echo "$name: clean, ${execs:-0} executions in ${SECONDS_PER_TARGET} s, ${cov:-no coverage line}, corpus $seeds -> $units units"
  else
    echo "$name: FINDING (exit $rc), ${execs:-0} executions; log: $w/log"
    mkdir -p fuzz/regressions/"${name#fuzz_}"
    for a in "$w"/artifacts/*; do
      [ -f "$a" ] || continue
      cp "$a" fuzz/regressions/"${name#fuzz_}"/
      echo "  kept $(basename "$a") in fuzz/regressions/${name#fuzz_}/"
    done
    grep -m5 -E 'ERROR|runtime error|check failed|SUMMARY' "$w/log" | sed 's/^/  /' || true
    failed=1
  fi
done
exit "$failed"
