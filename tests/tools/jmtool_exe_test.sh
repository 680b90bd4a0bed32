#!/usr/bin/env bash
# jmtool.exe under Wine: the Windows side of its file handling (binary
# input and output, the exclusive temporary file, the rename over an
# existing output with -f) on pack, unpack and restore round trips; names outside
# the ANSI code page; NUL as an output; an existing output kept without -f.
#
#   jmtool_exe_test.sh WINE_RUN PREFIX JMTOOL_EXE WORK
set -euo pipefail
WINE_RUN=$1
PREFIX=$2
EXE=$3
WORK=$4
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"
# UTF-8 names on this side are Unicode names in Wine.
export LANG=C.UTF-8
tool() { sh "$WINE_RUN" "$PREFIX" "$EXE" "$@"; }
fail() {
  echo "FAIL: $*"
  exit 1
}

# A payload with every byte value, CR and LF included, in runs and alone.
for i in $(seq 0 255); do printf "\\$(printf %03o "$i")%.0s" 1 2 3; done >payload.bin
cat payload.bin payload.bin /usr/share/common-licenses/GPL-3 >>payload.bin.tmp
mv payload.bin.tmp payload.bin
n=$(stat -c %s payload.bin)

tool pack --extended payload.bin box.cnt
echo old >image.out
tool restore -f box.cnt image.out
{
  head -c 122 box.cnt
  head -c 4 /dev/zero
  head -c 168 box.cnt | tail -c +127
  head -c $((n - 1)) payload.bin
} >expected.out
cmp image.out expected.out
tool unpack box.cnt payload.out
cmp payload.out payload.bin
# From a pipe to a pipe: the stream waits in a temporary file until the
# payload's size is known.
cat payload.bin | tool pack --extended - - | cat >piped.cnt
cmp piped.cnt box.cnt || fail "pack from a pipe to a pipe differs"

# A name outside the ANSI code page (where "Ω" would become "O"): the file
# of that name is read and written, and Omega.* is never touched.
cp box.cnt "Ωmega.cnt"
echo "not this one" >Omega.cnt
echo "nor this one" >Omega.img
tool info "Ωmega.cnt" >info.txt
grep -q "valid:              yes" info.txt || fail "info Ωmega.cnt: $(cat info.txt)"
echo old >"Ωmega.img"
tool restore -f "Ωmega.cnt" "Ωmega.img"
cmp "Ωmega.img" expected.out || fail "restore -f Ωmega.cnt Ωmega.img"
tool unpack "Ωmega.cnt" "Ωmega.bin"
cmp "Ωmega.bin" payload.bin || fail "unpack Ωmega.cnt Ωmega.bin"
[ "$(cat Omega.cnt)" = "not this one" ] && [ "$(cat Omega.img)" = "nor this one" ] ||
  fail "a name outside the code page reached Omega.*"
rm "Ωmega.img"
tool restore "Ωmega.cnt" || fail "restore Ωmega.cnt (the default name)"
cmp "Ωmega.img" expected.out || fail "restore Ωmega.cnt wrote another file"
tool unpack "Ωmega.cnt" || fail "unpack Ωmega.cnt (the default name)"
cmp "Ωmega" payload.bin || fail "unpack Ωmega.cnt wrote another file"

# NUL takes any output without -f, and nothing named NUL appears.
tool restore box.cnt NUL || fail "restore box.cnt NUL"
tool compress payload.bin NUL || fail "compress payload.bin NUL"
[ ! -e NUL ] && [ ! -e nul ] || fail "a file named NUL appeared"

# Without -f an existing output is refused and kept.
echo keep >kept.out
if tool restore box.cnt kept.out 2>/dev/null; then fail "restore over an existing file without -f"; fi
[ "$(cat kept.out)" = keep ] || fail "an existing output was replaced without -f"

# Several threads (Win32 threads) give the one-thread stream, on an input of
# several chunks.
for i in $(seq 1 70); do cat /usr/share/common-licenses/GPL-3; done >big.bin
cat payload.bin >>big.bin
for flags in "" "--ds --best"; do
  tool compress $flags -T 1 big.bin one.jm
  tool compress $flags -T 3 big.bin many.jm
  cmp one.jm many.jm || fail "compress $flags -T 3 differs from -T 1"
  tool compress $flags big.bin default.jm
  cmp one.jm default.jm || fail "compress $flags (every core) differs from -T 1"
  rm one.jm many.jm default.jm
done

if ls -a | grep -q '\.tmp$'; then
  echo "temporary file left behind"
  exit 1
fi
echo "jmtool.exe round trip under Wine: ok ($n bytes)"
