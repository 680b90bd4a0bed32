#!/bin/sh
# The shipped DLL under Wine against a table of hostile containers: the
# generator writes them with the result each must give, the test host calls
# GetUncompressedData on each in one process, and every line it prints must
# be the expected one (a nonzero code with its box for every hostile
# container; the valid ones before and after them restore correctly, so the
# process came through intact). No output file may be left by a failure.
#   wine_hostile.sh WINE_RUN PREFIX GENERATOR HOST DLL DIR [COUNT]
set -eu
wine_run=$1 prefix=$2 generator=$3 host=$4 dll=$5 dir=$6 count=${7:-200}
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
sh "$wine_run" "$prefix" "$generator" . "$count"
sh "$wine_run" "$prefix" "$host" batch "$dll" list.txt > got.txt
if ! cmp -s got.txt expected.txt; then
  echo "the host printed other results than expected (expected, got):"
  diff expected.txt got.txt | head -40 || true
  paste -d' ' list.txt got.txt | head -5
  exit 1
fi
cmp ok_first.out ok_first.expected
cmp ok_last.out ok_last.expected
left=$(ls h*.out 2>/dev/null | wc -l)
[ "$left" -eq 0 ] || { echo "$left output files left by failed calls"; exit 1; }
echo "$(grep -c . got.txt) calls, each with the expected result and box"
