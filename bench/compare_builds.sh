#!/usr/bin/env bash
# Two builds of jmbench (e.g. before and after a change) taking turns on the
# same corpus, for the speed ratio of the builds: JM_BENCH_TURNS rounds
# (default 4), the order of the two alternating from round to round, each
# run the JM and DS greedy and best parses beside libdeflate-6 on the mix.
# Prints each run's mix rows, then per codec the ratio second / first build
# of compress and decompress MB/s (best repetitions): per round, their
# geometric mean, and that mean divided by libdeflate-6's (the same code in
# both builds, so what is left is the builds' difference, not the host's).
#
#   bench/compare_builds.sh FIRST_JMBENCH SECOND_JMBENCH [CORPUS_DIR] [JMBENCH OPTIONS...]
#
# CORPUS_DIR defaults to build-bench/corpus (bench/corpus.sh makes it).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 FIRST_JMBENCH SECOND_JMBENCH [CORPUS_DIR] [OPTIONS...]" >&2; exit 2; }
FIRST=$1
SECOND=$2
shift 2
cd "$(dirname "$0")/.."
CORPUS=${1:-build-bench/corpus}
[ $# -gt 0 ] && shift
[ -d "$CORPUS" ] || bench/corpus.sh "$CORPUS"
TURNS=${JM_BENCH_TURNS:-4}
CODECS=JM,DS,JM-best,DS-best,libdeflate-6

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "first: $FIRST"
echo "second: $SECOND"
echo
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
for round in $(seq 1 "$TURNS"); do
  order="1 2"
  [ $((round % 2)) -eq 0 ] && order="2 1"
  for build in $order; do
    exe=$FIRST
    [ "$build" = 2 ] && exe=$SECOND
    "$exe" --codecs "$CODECS" --no-per-file --no-threads --reps 3 "$@" "$CORPUS" |
      awk -v r="$round" -v b="$build" -F'|' '$2 ~ /^ mix $/ && NF == 9 { gsub(/ /, "", $3); print r, b, $3, $5 + 0, $7 + 0 }'
  done
done > "$rows"
echo "round build codec compress-MB/s decompress-MB/s (mix, best repetitions)"
cat "$rows"
echo
echo "| codec | compress, second / first | decompress, second / first | per libdeflate-6: compress | decompress |"
echo "|---|---|---|---:|---:|"
awk '
  { key = $1 SUBSEP $3; if ($2 == 1) { c1[key] = $4; d1[key] = $5 } else { c2[key] = $4; d2[key] = $5 }
    rounds[$1] = 1; codecs[$3] = 1 }
  END {
    for (r in rounds) { n++ }
    for (c in codecs) {
      lc = 0; ld = 0; pc = ""; pd = ""
      for (r = 1; r <= n; r++) {
        k = r SUBSEP c
        lc += log(c2[k] / c1[k]); ld += log(d2[k] / d1[k])
        pc = pc sprintf(" %.3f", c2[k] / c1[k]); pd = pd sprintf(" %.3f", d2[k] / d1[k])
      }
      gc[c] = exp(lc / n); gd[c] = exp(ld / n); sc[c] = pc; sd[c] = pd
    }
    for (c in codecs) {
      printf "| %s | %.3f (%s ) | %.3f (%s ) | %.3f | %.3f |\n", c, gc[c], sc[c], gd[c], sd[c],
             gc[c] / gc["libdeflate-6"], gd[c] / gd["libdeflate-6"]
    }
  }' "$rows" | sort
