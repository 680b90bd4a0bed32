#!/bin/sh
# Runs each host program under Wine in a folder of its own, holding the host,
# jmextract.dll and the sample container; each must exit 0 and write exactly
# the container's header (bytes 122-125 zero) and its payload less the last
# byte.
#   link_hosts_test.sh WINE_RUN PREFIX DLL CONTAINER PAYLOAD WORK HOST...
set -eu
wine_run=$1 prefix=$2 dll=$3 container=$4 payload=$5 work=$6
shift 6
rm -rf "$work"
mkdir -p "$work"
# The sample container is in the basic form: a 128-byte header.
expected=$work/expected
{
  head -c 122 "$container"
  printf '\000\000\000\000'
  tail -c +127 "$container" | head -c 2
  head -c -1 "$payload"
} > "$expected"

fail=0
for host in "$@"; do
  name=$(basename "$host" .exe)
  dir=$work/$name
  mkdir -p "$dir"
  cp "$host" "$dll" "$dir/"
  cp "$container" "$dir/sample.cnt"
  rc=0
  (cd "$dir" && sh "$wine_run" "$prefix" "./$(basename "$host")" sample.cnt restored.out) || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAIL: $name exited with $rc"
    fail=1
  elif ! cmp "$dir/restored.out" "$expected"; then
    echo "FAIL: $name restored other bytes"
    fail=1
  else
    echo "ok: $name restored $(wc -c < "$expected") bytes"
  fi
done
exit $fail
