#!/bin/sh
# The host's plain modes that other tools drive: "run" and "batch" print one
# "result=<code> box=<text|none>" line per call.
#   modes_test.sh WINE_RUN PREFIX HOST DLL DIR
set -eu
wine_run=$1 prefix=$2 host=$3 dll=$4 dir=$5
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
sh "$wine_run" "$prefix" "$host" sample sample.jm sample.expected
printf 'sample.jm\tsample.out\nmissing.jm missing.out\n' > list.txt
got=$(sh "$wine_run" "$prefix" "$host" batch "$dll" list.txt)
expected=$(printf 'result=0 box=none\nresult=64 box=Fehler: 00000040')
[ "$got" = "$expected" ] || { echo "batch printed:"; echo "$got"; exit 1; }
cmp sample.out sample.expected
[ ! -e missing.out ] || { echo "missing.out was created"; exit 1; }
got=$(sh "$wine_run" "$prefix" "$host" run "$dll" "$PWD/sample.jm" "$PWD/run.out")
[ "$got" = "result=0 box=none" ] || { echo "run printed: $got"; exit 1; }
cmp run.out sample.expected
echo "run and batch: ok"
