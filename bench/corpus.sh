#!/usr/bin/env bash
# Assembles the fixed benchmark corpus for jmbench into a folder (default
# build-bench/corpus; never committed): real files that no one here wrote,
# taken from Debian packages (installed when missing), and three synthetic
# worst cases generated deterministically. Prints every file with its size
# and the total size and sha256 of the whole corpus, so that two runs can be
# compared.
#
#   bench/corpus.sh [folder]
#
# Real files (the "mix" of jmbench):
#   wine32:i386 (its libwine:i386 dependency ships the folder)
#     /usr/lib/i386-linux-gnu/wine/i386-windows/: the 32-bit PE DLLs in
#     WINE_DLLS below, about 10 MB, all distinct
#   base-files   /usr/share/common-licenses/*: every license text (the
#                regular files, sorted), joined into licenses.txt
#   cmake        /usr/bin/cmake: a large x86-64 ELF executable
#   wamerican    /usr/share/dict/american-english: a word list
# Synthetic (reported apart from the mix; names start with "synthetic-"):
#   synthetic-random.bin   1 MiB from a fixed xorshift32 generator
#   synthetic-zeros.bin    1 MiB of 0x00
#   synthetic-collide.bin  1 MiB whose bytes are 0x00, 0x20, 0x40 or 0x60
#     (from the same generator): only four values of the two-byte hash key
#     (byte p + 256 * byte p+1) mod 8192 ever occur, so every chain holds a
#     quarter of the window, while matches stay about 6 bytes long; the
#     worst case found for the chain walk (about 180 candidates visited per
#     byte).
set -euo pipefail

OUT=${1:-build-bench/corpus}
WINE_DIR=/usr/lib/i386-linux-gnu/wine/i386-windows
WINE_DLLS="advapi32.dll imm32.dll kernel32.dll msvcrt.dll secur32.dll shlwapi.dll version.dll winhttp.dll ws2_32.dll"
LICENSE_DIR=/usr/share/common-licenses
ELF_FILE=/usr/bin/cmake
WORD_LIST=/usr/share/dict/american-english
PACKAGES="wine32:i386 base-files cmake wamerican"

install_missing() {
  local missing=() pkg sudo=""
  for pkg in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Writes `bytes` bytes from xorshift32 (seed 2463534242); `mode` "random"
# keeps whole bytes, "collide" keeps bits 5-6 of each byte.
generate() {
  perl -e '
    use strict; use warnings;
    my ($mode, $n) = @ARGV;
    my $x = 2463534242; my $buf = "";
    for (my $i = 0; $i < $n; $i++) {
      $x ^= ($x << 13) & 0xFFFFFFFF; $x ^= $x >> 17; $x ^= ($x << 5) & 0xFFFFFFFF;
      my $b = ($x >> 24) & 0xFF;
      $b &= 0x60 if $mode eq "collide";
      $buf .= chr($b);
    }
    binmode STDOUT; print $buf;' "$1" "$2"
}

install_missing
rm -rf "$OUT"
mkdir -p "$OUT"

for dll in $WINE_DLLS; do
  cp "$WINE_DIR/$dll" "$OUT/$dll"
done
find "$LICENSE_DIR" -maxdepth 1 -type f -print0 | LC_ALL=C sort -z | xargs -0 cat >"$OUT/licenses.txt"
cp "$ELF_FILE" "$OUT/cmake.elf"
cp "$WORD_LIST" "$OUT/american-english.txt"

generate random 1048576 >"$OUT/synthetic-random.bin"
head -c 1048576 /dev/zero >"$OUT/synthetic-zeros.bin"
generate collide 1048576 >"$OUT/synthetic-collide.bin"

# The DLLs must be distinct files (several in the folder are identical).
if [ "$(cd "$OUT" && sha256sum $WINE_DLLS | awk '{print $1}' | sort | uniq -d | wc -l)" -ne 0 ]; then
  echo "corpus.sh: two of the chosen DLLs are identical" >&2
  exit 1
fi

cd "$OUT"
files=$(LC_ALL=C ls)
sha256sum $files >SHA256SUMS
total=0
for f in $files; do
  size=$(stat -c %s "$f")
  total=$((total + size))
  printf '%12d  %s\n' "$size" "$f"
done
printf '%12d  total in %s\n' "$total" "$PWD"
printf 'sha256 of the corpus (the files above, concatenated in this order): %s\n' \
  "$(cat $files | sha256sum | awk '{print $1}')"
