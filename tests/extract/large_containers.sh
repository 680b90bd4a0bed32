#!/usr/bin/env bash
# Containers far larger than the 32-bit address space allows to hold whole,
# restored byte for byte: a 1.5 GiB image of real data (the shared libraries
# of this system, repeated) and a 1.2 GiB image of random bytes, whose
# container is larger than the image. Through the native library, and with a
# Windows build through the 32-bit DLL under Wine. The files go to a fresh
# folder under TMPDIR (removed on every exit), one container at a time: at
# most about 4 GB of disk at once.
#
#   large_containers.sh JMTOOL JMCALL LIB [WINE_RUN PREFIX JMHOST DLL]
set -euo pipefail
jmtool=$1 jmcall=$2 lib=$3
wine_run=${4:-} prefix=${5:-} host=${6:-} dll=${7:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/jmlarge.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
MIB=$((1024 * 1024))

# `check NAME SIZE_MIB KIND`: makes the payload, packs it, and restores it
# natively and under Wine, comparing the output with the expected bytes.
check() {
  local name=$1 mib=$2 kind=$3
  if [ "$kind" = real ]; then
    find /usr/lib -type f -name '*.so*' -size +100k 2>/dev/null | LC_ALL=C sort | xargs cat 2>/dev/null |
      head -c $((64 * MIB)) >seed || true
    [ "$(stat -c %s seed)" = $((64 * MIB)) ] || { echo "not enough shared libraries for the payload"; exit 1; }
    for _ in $(seq $((mib / 64))); do cat seed; done >payload
    rm -f seed
  else
    head -c $((mib * MIB)) /dev/urandom >payload
  fi
  "$jmtool" pack -f -q payload c.jm
  local n hl container expected
  n=$(stat -c %s payload)
  container=$(stat -c %s c.jm)
  hl=128
  [ "$(od -An -tx4 -j118 -N4 c.jm | tr -d ' ')" = 87654321 ] && hl=168
  # The image less its last byte: the header with bytes 122-125 cleared,
  # then the payload without its last byte.
  expected=$({ head -c 122 c.jm; printf '\0\0\0\0'; head -c $hl c.jm | tail -c +127; head -c $((n - 1)) payload; } |
    sha256sum | cut -d' ' -f1)
  rm -f payload
  local how line got
  for how in native wine; do
    if [ $how = native ]; then
      line=$("$jmcall" run "$lib" "$work/c.jm" "$work/out.bin")
    elif [ -n "$dll" ]; then
      line=$(sh "$wine_run" "$prefix" "$host" run "$dll" "$work/c.jm" "$work/out.bin" | tr -d '\r')
    else
      continue
    fi
    got=$( [ -f out.bin ] && sha256sum out.bin | cut -d' ' -f1)
    if [ "$line" = "result=0 box=none" ] && [ "$got" = "$expected" ] &&
       [ "$(stat -c %s out.bin)" = $((hl + n - 1)) ] && [ "$(ls -A | tr '\n' ' ')" = "c.jm out.bin " ]; then
      echo "ok $name ($how): image $n bytes, container $container bytes"
    else
      echo "FAIL $name ($how): $line; output $( [ -f out.bin ] && stat -c %s out.bin) bytes, sha256 $got," \
        "expected $((hl + n - 1)) bytes, $expected; folder: $(ls -A | tr '\n' ' ')"
      failed=1
    fi
    rm -f out.bin
  done
  rm -f c.jm
}

check real_image_1536_mib 1536 real
check random_image_1228_mib 1228 random
[ $failed = 0 ] && echo "all large containers restored"
exit $failed
