#!/usr/bin/env bash
# jmtool.exe under Wine: the Windows side of its file handling (binary
# input and output, the exclusive temporary file, the rename over an
# existing output with -f) on a pack and unpack round trip.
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
tool() { sh "$WINE_RUN" "$PREFIX" "$EXE" "$@"; }

# A payload with every byte value, CR and LF included, in runs and alone.
for i in $(seq 0 255); do printf "\\$(printf %03o "$i")%.0s" 1 2 3; done >payload.bin
cat payload.bin payload.bin /usr/share/common-licenses/GPL-3 >>payload.bin.tmp
mv payload.bin.tmp payload.bin
n=$(stat -c %s payload.bin)

tool pack --extended payload.bin box.cnt
echo old >image.out
tool unpack -f box.cnt image.out
{
  head -c 122 box.cnt
  head -c 4 /dev/zero
  head -c 168 box.cnt | tail -c +127
  head -c $((n - 1)) payload.bin
} >expected.out
cmp image.out expected.out
tool unpack --payload box.cnt payload.out
cmp payload.out payload.bin
if ls -a | grep -q '\.tmp$'; then
  echo "temporary file left behind"
  exit 1
fi
echo "jmtool.exe round trip under Wine: ok ($n bytes)"
