#!/usr/bin/env bash
# Source coverage of the codec, the loader and the POSIX backend reached by
# the fuzz targets' corpora: builds the replay drivers with clang's coverage
# instrumentation in build-fuzz-cov/, replays each target's checked-in seeds
# and the corpus its last fuzz/run.sh grew (build-fuzz/work/<target>/corpus,
# when there), and prints llvm-cov's report.
#   fuzz/coverage.sh [EXTRA_CORPUS_ROOT]   a root holding <target>/corpus
#                                          folders of a run elsewhere
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${JM_FUZZ_COV_BUILD_DIR:-$ROOT/build-fuzz-cov}
EXTRA=${1:-$ROOT/build-fuzz/work}
LLVM=/usr/lib/llvm-14/bin

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DJM_BUILD_TESTS=ON -DJM_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_decode_replay fuzz_roundtrip_replay fuzz_container_replay \
  fuzz_stream_encode_replay fuzz_stream_decode_replay >/dev/null

rm -f "$BUILD"/*.profraw
objects=()
for t in decode roundtrip container stream_encode stream_decode; do
  dirs=(fuzz/corpus/$t)
  [ -d "$EXTRA/fuzz_$t/corpus" ] && dirs+=("$EXTRA/fuzz_$t/corpus")
  printf '%s: ' "$t"
  LLVM_PROFILE_FILE="$BUILD/$t.profraw" "$BUILD/fuzz/fuzz_${t}_replay" "${dirs[@]}"
  objects+=(-object "$BUILD/fuzz/fuzz_${t}_replay")
done
"$LLVM/llvm-profdata" merge -o "$BUILD/all.profdata" "$BUILD"/*.profraw
"$LLVM/llvm-cov" report "${objects[@]:1}" -instr-profile="$BUILD/all.profdata" \
  codec/*.cpp extract/*.cpp platform/posix.cpp 2>/dev/null
